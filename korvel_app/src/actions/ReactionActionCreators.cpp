/*
 * Sends reaction changes to the service and keeps the reaction and message stores in step with
 * them. Each mutating action hands runOperation an optimistic store change, a request and a
 * revert. runOperation applies the change and sends through sendWithRetries, which repeats
 * rate-limited requests with doubling waits; if the operation is still rate-limited, it waits for
 * the service's retry-after and starts again. A final failure is logged, shown as a dialog in
 * known cases, and reverted. fetchReactionUsers instead reads who reacted and feeds the user and
 * reaction stores.
 */
#include "actions/ReactionActionCreators.hpp"

#include <boost/asio/use_awaitable.hpp>
#include <cmath>

#include "Endpoints.hpp"
#include "actions/ActionFailures.hpp"
#include "lib/AsyncSleep.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/HttpClient.hpp"
#include "lib/HttpResponseError.hpp"
#include "lib/NerixError.hpp"
#include "lib/UrlEncoding.hpp"
#include "stores/DialogStore.hpp"
#include "stores/MessageReactionsStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"

namespace nerix {

namespace asio = boost::asio;

namespace {

constexpr std::string_view REACTION_ADD = "MESSAGE_REACTION_ADD";
constexpr std::string_view REACTION_REMOVE = "MESSAGE_REACTION_REMOVE";

bool isRateLimited(const HttpResponseError* http) {
  return http && http->status() == 429;
}

}  // namespace

ReactionActionCreators::ReactionActionCreators(HttpClient& http, Scheduler& scheduler,
                                               Stores stores, Logger logger)
    : http_(http), scheduler_(scheduler), stores_(stores), logger_(std::move(logger)) {}

// A custom emoji is routed as name and id joined by a colon, e.g. name party with id 123 gives
// party:123 before encoding; a plain emoji by its name alone.
std::string ReactionActionCreators::routeEmoji(const ReactionEmoji& emoji) {
  if (!emoji.id) return encodeUriComponent(emoji.name);
  std::string text = emoji.name;
  text.push_back(':');
  text.append(emoji.id->toString());
  return encodeUriComponent(text);
}

asio::awaitable<void> ReactionActionCreators::sleep(std::int64_t delayMs) {
  co_await asyncSleep(scheduler_, delayMs, asio::use_awaitable);
}

asio::awaitable<std::exception_ptr> ReactionActionCreators::sendWithRetries(
    const Request& request) {
  // Returns null on success and the failure otherwise. Only 429 answers are retried, after the
  // base wait, then twice it, four times it and so on; the attempt whose index equals
  // RATE_LIMIT_RETRIES is the last, so the request runs at most RATE_LIMIT_RETRIES + 1 times.
  for (int retry = 0;; ++retry) {
    std::exception_ptr failure;
    try {
      co_await request();
      co_return nullptr;
    } catch (...) {
      failure = std::current_exception();
    }
    // Cancellation is rethrown rather than returned, so it is never reported or reverted as a
    // failure.
    if (CoroutineScope::isCancellation(failure)) std::rethrow_exception(failure);
    if (!isRateLimited(httpErrorOf(failure))) co_return failure;
    if (retry == RATE_LIMIT_RETRIES) {
      logger_.warn("Operation failed after 3 attempts:", failure);
      co_return failure;
    }
    co_await sleep(RETRY_BASE_MS << retry);
  }
}

asio::awaitable<void> ReactionActionCreators::runOperation(const char* what,
                                                           const std::function<void()>& apply,
                                                           const Request& request,
                                                           const std::function<void()>& revert) {
  for (int reschedule = 0;; ++reschedule) {
    // The optimistic change is applied at the start of every round, including each round after a
    // reschedule wait.
    if (apply) apply();
    const auto failure = co_await sendWithRetries(request);
    if (!failure) co_return;
    const auto* http = httpErrorOf(failure);
    // Up to MAX_RESCHEDULES extra rounds; any other failure, or a rate limit past that count, ends
    // the operation.
    if (isRateLimited(http) && reschedule < MAX_RESCHEDULES) {
      // The optimistic change stays while the operation waits for its next run.
      const auto seconds = http->retryAfter();
      // retryAfter is in seconds and rounded to milliseconds: 1.25 becomes 1250; without it the
      // default wait applies.
      co_await sleep(seconds ? static_cast<std::int64_t>(std::llround(*seconds * 1000))
                             : DEFAULT_RESCHEDULE_MS);
      continue;
    }
    logger_.warn(what, failure);
    reportFailure(failure);
    if (revert) revert();
    co_return;
  }
}

// Only HTTP errors lead to a dialog: the feature-disabled notice, the timeout notice for a 403
// with that code, or the too-many-reactions notice for a 400; any other failure is only logged by
// runOperation.
void ReactionActionCreators::reportFailure(const std::exception_ptr& failure) {
  const auto* http = httpErrorOf(failure);
  if (!http) return;
  const auto code = http->code();
  if (isFeatureDisabled(http)) {
    showFeatureDisabled(stores_.dialogs);
  } else if (http->status() == 403 && code == "COMMUNICATION_DISABLED") {
    // A notice without a title of its own: its one sentence says everything.
    stores_.dialogs.show("", "You can't add new reactions while you're on timeout.", "Okay");
  } else if (http->status() == 400 && code == "MAX_REACTIONS") {
    stores_.dialogs.show(
        "Whoa, this is heavy",
        "This is one heavy message. Some reactions need to be removed before you can add more.",
        "Okay");
  }
}

void ReactionActionCreators::applyReaction(bool add, Snowflake channelId, Snowflake messageId,
                                           const ReactionEmoji& emoji,
                                           std::optional<Snowflake> userId) {
  // The given user, else the signed-in user; with neither, the stores are left as they are.
  const auto actor = userId ? userId : stores_.users.currentUserId();
  if (!actor) {
    logger_.warn("Skipping optimistic reaction update because user ID is unavailable");
    return;
  }
  if (add) {
    stores_.reactions.handleReactionAdd(messageId, *actor, emoji);
  } else {
    stores_.reactions.handleReactionRemove(messageId, *actor, emoji);
  }
  stores_.messages.handleReaction(add ? REACTION_ADD : REACTION_REMOVE, channelId, messageId,
                                  *actor, emoji, /*optimistic=*/true);
}

asio::awaitable<void> ReactionActionCreators::addReaction(Snowflake channelId, Snowflake messageId,
                                                          ReactionEmoji emoji) {
  const auto url = Endpoints::CHANNEL_MESSAGE_REACTION_QUERY(
      channelId.toString(), messageId.toString(), routeEmoji(emoji));
  // The lambdas capture locals by reference and stay alive because runOperation is awaited within
  // this full expression. The revert removes the reaction this call added.
  co_await runOperation(
      "Failed to add a reaction:",
      [&] { applyReaction(true, channelId, messageId, emoji, std::nullopt); },
      [&] {
        HttpRequestOptions options;
        options.method = "PUT";
        options.url = url;
        // Read inside the request lambda, so every retry and reschedule sends the gateway session
        // id current at that moment.
        options.query.emplace_back("session_id", stores_.gateway.sessionId());
        return http_.request(std::move(options));
      },
      [&] { applyReaction(false, channelId, messageId, emoji, std::nullopt); });
}

asio::awaitable<void> ReactionActionCreators::removeReaction(Snowflake channelId,
                                                             Snowflake messageId,
                                                             ReactionEmoji emoji,
                                                             std::optional<Snowflake> userId) {
  // Without a user the route addresses the caller's own reaction and the stores use the signed-in
  // user; with one, both the route and the stores use that user.
  const auto user = userId ? std::optional(userId->toString()) : std::nullopt;
  const auto url = Endpoints::CHANNEL_MESSAGE_REACTION_QUERY(
      channelId.toString(), messageId.toString(), routeEmoji(emoji),
      user ? std::optional<std::string_view>(*user) : std::nullopt);
  co_await runOperation(
      "Failed to remove a reaction:",
      [&] { applyReaction(false, channelId, messageId, emoji, userId); },
      [&] {
        HttpRequestOptions options;
        options.method = "DELETE";
        options.url = url;
        options.query.emplace_back("session_id", stores_.gateway.sessionId());
        return http_.request(std::move(options));
      },
      [&] { applyReaction(true, channelId, messageId, emoji, userId); });
}

asio::awaitable<void> ReactionActionCreators::removeEmojiReactions(Snowflake channelId,
                                                                   Snowflake messageId,
                                                                   ReactionEmoji emoji) {
  const auto url = Endpoints::CHANNEL_MESSAGE_REACTION(channelId.toString(), messageId.toString(),
                                                       routeEmoji(emoji));
  co_await runOperation(
      "Failed to remove the emoji's reactions:",
      [&] {
        // Drops the emoji from both stores up front; no revert is passed.
        stores_.reactions.handleReactionRemoveEmoji(messageId, emoji);
        stores_.messages.handleRemoveReactionEmoji(channelId, messageId, emoji);
      },
      [&] { return http_.del(url); }, nullptr);
}

asio::awaitable<void> ReactionActionCreators::removeAllReactions(Snowflake channelId,
                                                                 Snowflake messageId) {
  const auto url = Endpoints::CHANNEL_MESSAGE_REACTIONS(channelId.toString(), messageId.toString());
  // Changes no store: only the request, its retries and the failure dialog.
  co_await runOperation(
      "Failed to remove every reaction:", nullptr, [&] { return http_.del(url); }, nullptr);
}

asio::awaitable<std::vector<UserRecordPtr>> ReactionActionCreators::fetchReactionUsers(
    Snowflake channelId, Snowflake messageId, ReactionEmoji emoji, std::optional<int> limit) {
  // Marks the fetch pending before the request goes out.
  stores_.reactions.handleFetchPending(messageId, emoji);
  std::exception_ptr failure;
  try {
    HttpRequestOptions options;
    options.url = Endpoints::CHANNEL_MESSAGE_REACTION(channelId.toString(), messageId.toString(),
                                                      routeEmoji(emoji));
    if (limit) options.query.emplace_back("limit", std::to_string(*limit));
    const auto response = co_await http_.request(std::move(options));
    const auto* list = response.json.if_array();
    // A non-array answer throws here and takes the failure path below.
    if (!list) throw JsonTypeError("reaction users: expected a list");
    // Read completely before the stores change.
    std::vector<UserRecordPtr> users;
    users.reserve(list->size());
    for (const auto& user : *list) users.push_back(stores_.users.updatedUser(user));
    stores_.users.cacheUsers(users);
    stores_.reactions.handleFetchSuccess(messageId, users, emoji);
    co_return users;
  } catch (...) {
    failure = std::current_exception();
  }
  // Cancellation is not logged, but every failure, cancellation included, still marks the fetch as
  // failed and is rethrown to the caller.
  if (!CoroutineScope::isCancellation(failure)) {
    logger_.error("Failed to get reactions for message", messageId.toString(), failure);
  }
  stores_.reactions.handleFetchError(messageId, emoji);
  std::rethrow_exception(failure);
}

}  // namespace nerix
