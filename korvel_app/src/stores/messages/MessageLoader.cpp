/*
 * Fetches pages of a channel's history and applies them to that channel's window. `fetch` first
 * joins an identical running load by key, then turns away gated guild channels, then tries memory,
 * and only then registers a `SharedLoad` and an abort handle and calls `request`. `request` marks
 * the window loading, sends the HTTP call, turns the JSON array into records in `readPage`,
 * commits them with `completeLoad` and then tells the environment through `announcePage`. Aborts
 * only stop the window waiting, while other failures set its error. Coroutines hold weak pointers
 * to `lifetime_`, so one resuming after `abandon` leaves the maps and windows alone.
 */
#include "stores/messages/MessageLoader.hpp"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "Endpoints.hpp"
#include "lib/AbortSignal.hpp"
#include "lib/HttpClient.hpp"
#include "lib/NerixError.hpp"
#include "records/ChannelRecord.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/messages/MessageRecordContext.hpp"
#include "stores/messages/MessageStoreEnvironment.hpp"
#include "stores/messages/MessageWindows.hpp"
#include "stores/messages/SharedLoad.hpp"
#include "stores/messages/SnowflakeMember.hpp"

namespace nerix {

namespace asio = boost::asio;

namespace {

// An absent id becomes "-", so the key keeps one field per position whether or not the id is
// given.
std::string idText(const std::optional<Snowflake>& id) {
  return id ? id->toString() : "-";
}

// Loads that would send the same request share one key.
std::string loadKey(Snowflake channelId, const std::optional<Snowflake>& before,
                    const std::optional<Snowflake>& after, int limit,
                    const std::optional<JumpRequest>& jump) {
  // For example, channel 5 with before 9, no after and limit 30 gives "5|9|-|30".
  std::string key = channelId.toString() + "|" + idText(before) + "|" + idText(after) + "|" +
                    std::to_string(limit);
  if (jump) {
    // Defaults are filled in before the fields are joined: offset 0, flash on, type "ANIMATED". So
    // a jump that leaves flash unset and one that sets it true share a key, while a jump with
    // flash false gets its own key.
    key += "|jump:" + std::string(jump->present ? "present" : "") + "|" + idText(jump->messageId) +
           "|" + std::to_string(jump->offset.value_or(0)) + "|" +
           (jump->flash.value_or(true) ? "flash" : "") + "|" + idText(jump->returnMessageId) + "|" +
           jump->jumpType.value_or("ANIMATED");
  }
  return key;
}

// Tells an abort apart from any other failure by rethrowing the stored exception and matching its
// type. Any type other than AbortError counts as a real failure.
bool isAbort(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AbortError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

MessageLoader::MessageLoader(MessageWindows& windows, UserStore& users,
                             const ChannelStore& channels, const RelationshipStore& relationships,
                             HttpClient& http, MessageStoreEnvironment& environment,
                             std::optional<std::int64_t> requestTimeoutMs, Logger logger)
    : windows_(windows),
      users_(users),
      channels_(channels),
      relationships_(relationships),
      http_(http),
      environment_(environment),
      requestTimeoutMs_(requestTimeoutMs),
      logger_(std::move(logger)) {}

asio::awaitable<std::vector<MessageRecordPtr>> MessageLoader::fetch(
    Snowflake channelId, std::optional<Snowflake> before, std::optional<Snowflake> after, int limit,
    std::optional<JumpRequest> jump) {
  const auto key = loadKey(channelId, before, after, limit, jump);
  if (const auto found = running_.find(key); found != running_.end()) {
    // Waits for the request already on its way and shares its outcome.
    co_return co_await SharedLoad::wait(found->second);
  }

  // Only guild channels are gated. `blockLoad` resets a window that was loading or in error, and
  // the caller gets an empty page.
  if (const auto channel = channels_.getChannel(channelId);
      channel && channel->guildId() && environment_.isBehindNsfwGate(*channel)) {
    blockLoad(channelId);
    co_return std::vector<MessageRecordPtr>{};
  }
  // Checked after the gate, so a gated channel is not served from memory either.
  if (serveFromMemory(channelId, before, after, limit, jump)) {
    co_return std::vector<MessageRecordPtr>{};
  }

  // Registered before the first suspension at `request`, so an identical fetch that starts while
  // this one waits finds the entry and joins it.
  auto running = std::make_shared<SharedLoad>();
  running_[key] = running;
  // A later load of the channel takes over the handle; leaving the view aborts the newest.
  auto signal = std::make_shared<AbortSignal>();
  abortHandles_[channelId] = signal;
  // Taken before the await, so the check after it tells whether `abandon` ran meanwhile.
  const std::weak_ptr<int> alive = lifetime_;
  auto result = co_await request(channelId, before, after, limit, jump, signal);
  // After `abandon`, the maps are left as they are, but the shared load is still finished with the
  // result.
  if (!alive.expired()) {
    // Each entry is removed only while it still belongs to this load, so a newer load's
    // registration survives.
    if (const auto found = running_.find(key);
        found != running_.end() && found->second == running) {
      running_.erase(found);
    }
    if (const auto found = abortHandles_.find(channelId);
        found != abortHandles_.end() && found->second == signal) {
      abortHandles_.erase(found);
    }
  }
  running->finish(result);
  co_return result;
}

asio::awaitable<std::vector<MessageRecordPtr>> MessageLoader::request(
    Snowflake channelId, std::optional<Snowflake> before, std::optional<Snowflake> after, int limit,
    std::optional<JumpRequest> jump, std::shared_ptr<AbortSignal> signal) {
  const std::weak_ptr<int> alive = lifetime_;
  // Runs before the request is sent, so the window is marked loading for the whole wait.
  beginLoad(channelId, jump);

  HttpRequestOptions options;
  options.url = Endpoints::CHANNEL_MESSAGES(channelId.toString());
  if (before) options.query.emplace_back("before", before->toString());
  if (after) options.query.emplace_back("after", after->toString());
  options.query.emplace_back("limit", std::to_string(limit));
  // Only a jump with a message id asks for the page around it. A jump to the present has none and
  // is a plain request for the newest page.
  if (jump && jump->messageId) options.query.emplace_back("around", jump->messageId->toString());
  options.retries = FETCH_RETRIES;
  options.timeout = requestTimeoutMs_;
  options.signal = signal;
  // Counts every request sent, including those that later fail or are aborted.
  ++requestCount_;

  std::exception_ptr failure;
  HttpResponse response;
  try {
    // Errors are caught into `failure`, so failures of the call and of the parsing end on one path
    // below.
    response = co_await http_.request(std::move(options));
  } catch (...) {
    failure = std::current_exception();
  }
  // After `abandon`, nothing is touched, not even the window that `beginLoad` marked loading.
  if (alive.expired()) co_return std::vector<MessageRecordPtr>{};

  if (!failure) {
    try {
      // A body that is not JSON, or is JSON null, reads as an empty page: the load completes with
      // no messages instead of failing.
      static const boost::json::array kEmpty;
      const boost::json::array* page = &kEmpty;
      if (response.bodyKind == HttpResponse::BodyKind::Json && !response.json.is_null()) {
        page = response.json.if_array();
        // Thrown so that a wrong shape takes the failure path and ends in `failLoad`.
        if (!page) throw JsonTypeError("The message history answer is not a list");
      }
      const auto result = readPage(channelId, *page, before, after, limit, jump);
      completeLoad(channelId, result);
      // Runs after `completeLoad`, so the environment hears of a page the window already holds.
      announcePage(channelId, result);
      co_return result.newMessages;
    } catch (...) {
      failure = std::current_exception();
    }
  }

  if (isAbort(failure)) {
    // A cancelled load is nobody's error: the window only stops waiting.
    logger_.debug("Message load aborted for channel", channelId.toString());
    // Only a window still loading more is changed; no error is set.
    auto& cache = windows_.cache();
    if (const auto window = cache.get(channelId); window && window->loadingMore()) {
      cache.save(window->withLoadingMore(false));
      windows_.notifyChanged();
    }
  } else {
    logger_.error("Failed to fetch messages for channel " + channelId.toString(), failure);
    failLoad(channelId);
  }
  co_return std::vector<MessageRecordPtr>{};
}

ChannelMessages::LoadResult MessageLoader::readPage(
    Snowflake channelId, const boost::json::array& page, const std::optional<Snowflake>& before,
    const std::optional<Snowflake>& after, int limit, const std::optional<JumpRequest>& jump) {
  // Which ends of the history lie beyond this page.
  const auto count = static_cast<int>(page.size());
  // Without a target, older history is assumed only after a full page that was a first load or a
  // page of older messages. Newer history is assumed only after a full page of newer messages.
  // With limit 30, a first load returning 30 gives more before but not after, and an after-page
  // returning 12 gives neither.
  const bool full = count >= limit;
  const bool target = jump && jump->hasTarget();
  bool hasMoreBefore = target || (full && (before || !after));
  bool hasMoreAfter = target || (after && full);
  // With a target, both ends start open and are narrowed below only if the target is on the page.
  if (target) {
    std::optional<int> index;
    for (int i = 0; i < count; ++i) {
      if (snowflakeMember(page[static_cast<std::size_t>(i)], "id") == jump->messageId) {
        index = i;
        break;
      }
    }
    if (index) {
      // The page runs newest first, so `index` counts the messages newer than the target and
      // `older` the ones behind it. With limit 30, 25 messages and the target at 20: older is 4
      // and half is 15. The page is not full, so nothing more lies before, and more lies after
      // only if the page's newest message is not the newest known one.
      const int half = limit / 2;
      const int older = count - *index - 1;
      // The read state's last message id is preferred; the channel's last message id is the
      // fallback.
      auto newestKnown = environment_.readStateLastMessageId(channelId);
      if (!newestKnown) {
        if (const auto channel = channels_.getChannel(channelId)) {
          newestKnown = channel->lastMessageId();
        }
      }
      const auto newestFetched = snowflakeMember(page.front(), "id");
      hasMoreBefore = full || older >= half;
      hasMoreAfter = full || (*index >= half && newestFetched != newestKnown);
    } else {
      // Both ends stay open as set above, since the page's place in history is unknown.
      logger_.warn("Jump target message", jump->messageId->toString(),
                   "was not found in the response for channel", channelId.toString());
    }
  }

  // Records are built through the window, created here if the channel has none yet.
  const auto window = windows_.cache().getOrCreate(channelId);
  const auto context = messageRecordContext(users_, relationships_);
  ChannelMessages::LoadResult result;
  result.newMessages.reserve(page.size());
  for (const auto& payload : page) {
    try {
      result.newMessages.push_back(window->recordFor(payload, context));
    } catch (const JsonTypeError& error) {
      // One broken message must not cost the user the rest of the page.
      logger_.warn("Skipping a malformed message in channel", channelId.toString(), error);
    }
  }
  // Called once, after every record of the page is built.
  users_.flushChanges();
  result.isBefore = before.has_value();
  result.isAfter = after.has_value();
  result.jump = jump;
  result.hasMoreBefore = hasMoreBefore;
  result.hasMoreAfter = hasMoreAfter;
  return result;
}

void MessageLoader::announcePage(Snowflake channelId, const ChannelMessages::LoadResult& load) {
  LoadedMessagePage loaded;
  loaded.channelId = channelId;
  loaded.messages = load.newMessages;
  loaded.isBefore = load.isBefore;
  loaded.isAfter = load.isAfter;
  loaded.jump = load.jump;
  environment_.messagesLoaded(loaded);
  const auto channel = channels_.getChannel(channelId);
  // Member loading only concerns guild channels.
  if (!channel || !channel->guildId()) return;
  const auto me = users_.currentUserId();
  std::vector<Snowflake> authors;
  std::unordered_set<Snowflake> seen;
  for (const auto& message : load.newMessages) {
    const auto authorId = message->author()->id();
    // Webhook messages, the user's own messages and repeated authors are skipped. Authors A, B, A
    // and the current user give [A, B].
    if (message->webhookId() || authorId == me || !seen.insert(authorId).second) continue;
    authors.push_back(authorId);
  }
  // No call is made when nothing is left to load.
  if (!authors.empty()) environment_.ensureMembersLoaded(*channel->guildId(), authors);
}

bool MessageLoader::serveFromMemory(Snowflake channelId, std::optional<Snowflake> before,
                                    std::optional<Snowflake> after, int limit,
                                    const std::optional<JumpRequest>& jump) {
  auto& cache = windows_.cache();
  const auto window = cache.get(channelId);
  if (!window) return false;
  // A jump whose target the window already holds completes without a request.
  if (jump && jump->messageId && window->has(*jump->messageId, true)) {
    completeJumpFromMemory(channelId, *jump);
    return true;
  }
  // A negative limit becomes 0 before the unsigned cast, which would otherwise wrap to a huge
  // size.
  const auto size = static_cast<std::size_t>(std::max(limit, 0));
  // Older pages are checked first, so when both `before` and `after` are given only `before` can
  // be served from memory.
  if (before && window->hasBeforeCached(*before)) {
    cache.commit(window->loadFromCache(true, size));
    windows_.notifyChanged();
    return true;
  }
  if (after && window->hasAfterCached(*after)) {
    cache.commit(window->loadFromCache(false, size));
    windows_.notifyChanged();
    return true;
  }
  return false;
}

asio::awaitable<std::vector<MessageRecordPtr>> MessageLoader::jumpToMessage(
    Snowflake channelId, Snowflake messageId, bool flash, std::optional<int> offset,
    std::optional<Snowflake> returnMessageId, std::optional<std::string> jumpType) {
  JumpRequest jump;
  jump.messageId = messageId;
  jump.flash = flash;
  jump.offset = offset;
  jump.returnMessageId = returnMessageId;
  jump.jumpType = std::move(jumpType);
  const std::optional<Snowflake> none;
  // Always asks for `PAGE_SIZE` messages, with no before or after, so only the jump fields tell
  // such loads apart in the key.
  co_return co_await fetch(channelId, none, none, PAGE_SIZE, jump);
}

asio::awaitable<void> MessageLoader::jumpToPresent(Snowflake channelId, int limit) {
  // Both are cleared whether the present is shown from memory or fetched.
  environment_.removeRouteMessageId(channelId);
  environment_.clearStickyUnread(channelId);
  auto& cache = windows_.cache();
  const auto window = cache.get(channelId);
  // An empty window that never loaded has nothing to show: it is fetched instead.
  if (window && window->ready() && window->hasPresent()) {
    cache.commit(window->jumpToPresent(static_cast<std::size_t>(std::max(limit, 0))));
    windows_.notifyChanged();
    co_return;
  }
  JumpRequest jump;
  jump.present = true;
  const std::optional<Snowflake> none;
  // The page is applied to the window by `fetch`; the returned records are not needed here.
  co_await fetch(channelId, none, none, limit, jump);
}

asio::awaitable<std::optional<boost::json::object>> MessageLoader::fetchNewestMessages(
    std::vector<Snowflake> channelIds) {
  const std::weak_ptr<int> alive = lifetime_;
  boost::json::array ids;
  for (const auto id : channelIds) ids.emplace_back(id.toString());
  HttpRequestOptions options;
  options.method = "POST";
  options.url = std::string(Endpoints::USER_PRELOAD_MESSAGES);
  options.body = boost::json::value(boost::json::object{{"channels", std::move(ids)}});
  std::exception_ptr failure;
  HttpResponse response;
  try {
    response = co_await http_.request(std::move(options));
  } catch (...) {
    failure = std::current_exception();
  }
  if (alive.expired()) co_return std::nullopt;
  if (failure) {
    logger_.error("Failed to preload messages", failure);
    co_return std::nullopt;
  }
  // A JSON object is moved out. Other JSON is logged, and a body that is not JSON is dropped
  // without a log.
  if (auto* messages = response.json.if_object()) co_return std::move(*messages);
  if (response.bodyKind == HttpResponse::BodyKind::Json) {
    logger_.warn("The preloaded messages are not an object; ignored");
  }
  co_return std::nullopt;
}

void MessageLoader::abort(Snowflake channelId) {
  const auto found = abortHandles_.find(channelId);
  if (found == abortHandles_.end()) return;
  const auto signal = found->second;
  // Erased before `abort` runs, so the handle is already gone when listeners run, and the matching
  // check in `fetch` later finds nothing to erase.
  abortHandles_.erase(found);
  signal->abort();
}

void MessageLoader::abortAll() {
  // Walks a copy: abort listeners run at once and may reach back into the loader.
  for (const auto& [channelId, signal] : std::unordered_map(abortHandles_)) signal->abort();
  // Cleared after the loop, so every handle in the map is aborted first.
  abortHandles_.clear();
}

void MessageLoader::abandon() {
  // Reset before the aborts, so coroutines resuming after them already see the loader abandoned.
  lifetime_.reset();
  abortAll();
}

// The steps of a load.

void MessageLoader::beginLoad(Snowflake channelId, const std::optional<JumpRequest>& jump) {
  auto& cache = windows_.cache();
  const auto window = cache.getOrCreate(channelId);
  // Records the channel's guild at the start of each load, so it stays known if the channel later
  // disappears.
  windows_.rememberGuild(channelId);
  cache.commit(window->loadStart(jump));
  windows_.notifyChanged();
}

void MessageLoader::completeLoad(Snowflake channelId, const ChannelMessages::LoadResult& load) {
  auto& cache = windows_.cache();
  const auto window = cache.getOrCreate(channelId);
  cache.commit(window->loadComplete(load));
  windows_.notifyChanged();
}

void MessageLoader::completeJumpFromMemory(Snowflake channelId, const JumpRequest& jump) {
  // Without a target message there is nothing to jump to, and the window is left as it is.
  if (!jump.messageId) return;
  auto& cache = windows_.cache();
  const auto window = cache.getOrCreate(channelId);
  cache.commit(window->jumpToMessage(*jump.messageId, jump.flash.value_or(true), jump.offset,
                                     jump.returnMessageId, jump.jumpType));
  windows_.notifyChanged();
}

void MessageLoader::failLoad(Snowflake channelId) {
  auto& cache = windows_.cache();
  const auto window = cache.getOrCreate(channelId);
  // Clears loading and sets the error that the window shows.
  cache.save(window->withLoadingMore(false).withError(true));
  windows_.notifyChanged();
}

void MessageLoader::blockLoad(Snowflake channelId) {
  auto& cache = windows_.cache();
  const auto window = cache.get(channelId);
  // A window that is neither loading nor in error is left alone, which spares a change
  // notification.
  if (!window || (!window->loadingMore() && !window->error())) return;
  cache.save(window->withLoadingMore(false).withError(false));
  windows_.notifyChanged();
}

}  // namespace nerix
