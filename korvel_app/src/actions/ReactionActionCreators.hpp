#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/Logger.hpp"
#include "records/MessageReaction.hpp"
#include "records/UserRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class DialogStore;
class GatewayConnectionStore;
class HttpClient;
class HttpResponseError;
struct HttpResponse;
class MessageReactionsStore;
class MessageStore;
class Scheduler;
class UserStore;

// Reactions the user adds and removes: shown at once, sent with the gateway session's id, retried
// while the service rate-limits them, and taken back (with a dialog where one applies) when the
// service refuses them. Also the list of who reacted with an emoji.
class ReactionActionCreators {
 public:
  // A rate-limited request is sent again up to 3 times, waiting 1000, 2000 and 4000 ms
  // (1000 × 2^retry), so one run of an operation makes at most 4 requests; the log's "after 3
  // attempts" counts those retries.
  static constexpr int RATE_LIMIT_RETRIES = 3;
  static constexpr std::int64_t RETRY_BASE_MS = 1000;
  // Still rate-limited after its retries, the whole operation runs again after the answer's
  // `retry_after` (1000 ms without one), keeping its optimistic change; at most this many times,
  // so a service that never stops answering 429 ends it as a failure instead of forever.
  static constexpr int MAX_RESCHEDULES = 2;
  static constexpr std::int64_t DEFAULT_RESCHEDULE_MS = 1000;

  struct Stores {
    MessageStore& messages;
    MessageReactionsStore& reactions;
    UserStore& users;
    DialogStore& dialogs;
    const GatewayConnectionStore& gateway;
  };

  ReactionActionCreators(HttpClient& http, Scheduler& scheduler, Stores stores,
                         Logger logger = Logger("ReactionActionCreators"));
  ReactionActionCreators(const ReactionActionCreators&) = delete;
  ReactionActionCreators& operator=(const ReactionActionCreators&) = delete;

  // The emoji as routes carry it: a standard emoji's name, or a custom emoji's name, ":" and id,
  // percent-encoded like encodeURIComponent ("party:42" → "party%3A42").
  static std::string routeEmoji(const ReactionEmoji& emoji);

  // Failures are handled here (dialogs, reverts); these never throw but for cancellation.
  boost::asio::awaitable<void> addReaction(Snowflake channelId, Snowflake messageId,
                                           ReactionEmoji emoji);
  // The current user's reaction, or another user's when `userId` is given.
  boost::asio::awaitable<void> removeReaction(Snowflake channelId, Snowflake messageId,
                                              ReactionEmoji emoji,
                                              std::optional<Snowflake> userId = std::nullopt);
  // Every reaction with the emoji, removed here at once.
  boost::asio::awaitable<void> removeEmojiReactions(Snowflake channelId, Snowflake messageId,
                                                    ReactionEmoji emoji);
  // Every reaction of the message; the gateway's event removes them here.
  boost::asio::awaitable<void> removeAllReactions(Snowflake channelId, Snowflake messageId);
  // Who reacted with the emoji (up to `limit`), into the user store and the reactions store.
  // Throws on failure, after marking the entry failed.
  boost::asio::awaitable<std::vector<UserRecordPtr>> fetchReactionUsers(
      Snowflake channelId, Snowflake messageId, ReactionEmoji emoji,
      std::optional<int> limit = std::nullopt);

 private:
  using Request = std::function<boost::asio::awaitable<HttpResponse>()>;
  // Sends the request, retrying rate limits; the failure that ended it, or null on success.
  boost::asio::awaitable<std::exception_ptr> sendWithRetries(const Request& request);
  // Runs an operation until it succeeds, fails, or stays rate-limited beyond its reschedules;
  // `apply` runs before each run, `revert` after a failure when given.
  boost::asio::awaitable<void> runOperation(const char* what, const std::function<void()>& apply,
                                            const Request& request,
                                            const std::function<void()>& revert);
  // A reaction of `userId` (the current user when absent) shown or taken back here.
  void applyReaction(bool add, Snowflake channelId, Snowflake messageId, const ReactionEmoji& emoji,
                     std::optional<Snowflake> userId);
  void reportFailure(const std::exception_ptr& failure);
  boost::asio::awaitable<void> sleep(std::int64_t delayMs);

  HttpClient& http_;
  Scheduler& scheduler_;
  Stores stores_;
  Logger logger_;
};

}  // namespace nerix
