#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/ChannelMessages.hpp"
#include "lib/ChannelMessagesCache.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/JumpRequest.hpp"
#include "lib/Logger.hpp"
#include "records/MessageReaction.hpp"
#include "records/MessageRecord.hpp"
#include "stores/messages/LoadedMessagePage.hpp"
#include "stores/messages/MessageEventApplier.hpp"
#include "stores/messages/MessageLoader.hpp"
#include "stores/messages/MessageStoreEnvironment.hpp"
#include "stores/messages/MessageWindows.hpp"

namespace nerix {

class ChannelStore;
class GuildStore;
class HttpClient;
class RelationshipStore;
class UserStore;

// The message windows of the channels, the loading of history into them (first page, older and
// newer pages, jumps to a message or to the present) and the gateway's message events applied
// to them. Read synchronously; changed only by its own operations and handlers; observers are
// notified after every change. Windows, loading and event handling are parts of their own that
// the store hands its operations to; the store itself follows the connection and the selection.
class MessageStore {
 public:
  static constexpr int PAGE_SIZE = MessageLoader::PAGE_SIZE;
  static constexpr int FETCH_RETRIES = MessageLoader::FETCH_RETRIES;

  using LoadedPage = LoadedMessagePage;
  using Environment = MessageStoreEnvironment;

  struct PendingMessageJump {
    Snowflake channelId;
    Snowflake messageId;
    bool operator==(const PendingMessageJump&) const = default;
  };

  struct Options {
    // The client's user agent; phone-class devices trim windows at the bottom to 30.
    std::string userAgent;
    // Time-out of a history request in milliseconds (0: none); the REST client's default when
    // empty.
    std::optional<std::int64_t> requestTimeoutMs;
  };

  MessageStore(UserStore& users, ChannelStore& channels, GuildStore& guilds,
               RelationshipStore& relationships, HttpClient& http,
               boost::asio::any_io_executor executor, Environment& environment,
               Options options = {}, Logger logger = Logger("MessageStore"));
  ~MessageStore();
  MessageStore(const MessageStore&) = delete;
  MessageStore& operator=(const MessageStore&) = delete;

  // The channel's window, created (empty) when missing.
  ChannelMessagesPtr getMessages(Snowflake channelId);
  // The channel's window, or null.
  ChannelMessagesPtr getCachedMessages(Snowflake channelId) const;
  // A message of the window (not of its buffers).
  MessageRecordPtr getMessage(Snowflake channelId, Snowflake messageId) const;
  // The user's newest sent message of an ordinary kind, the one "edit last" edits.
  MessageRecordPtr getLastEditableMessage(Snowflake channelId) const;
  bool hasPresent(Snowflake channelId) const;
  // A jump requested while the gateway was disconnected, carried out after the next READY.
  const std::optional<PendingMessageJump>& pendingMessageJump() const { return pendingJump_; }
  bool pendingFullHydration() const { return pendingFullHydration_; }
  ChannelMessagesCache& cache() { return windows_.cache(); }
  const ChannelMessagesCache& cache() const { return windows_.cache(); }
  // Requests sent by `fetchMessages` so far.
  std::size_t requestCount() const { return loader_.requestCount(); }

  // Loads a page into the channel's window and returns it (newest first); an empty list when
  // memory served the load, nothing was loaded or the load failed (the window then says why).
  // Identical loads running at once share one request.
  boost::asio::awaitable<std::vector<MessageRecordPtr>> fetchMessages(
      Snowflake channelId, std::optional<Snowflake> before, std::optional<Snowflake> after,
      int limit, std::optional<JumpRequest> jump = std::nullopt);
  boost::asio::awaitable<std::vector<MessageRecordPtr>> jumpToChannelMessage(
      Snowflake channelId, Snowflake messageId, bool flash = true,
      std::optional<int> offset = std::nullopt, std::optional<Snowflake> returnMessageId = {},
      std::optional<std::string> jumpType = std::nullopt);
  boost::asio::awaitable<void> jumpToChannelPresent(Snowflake channelId, int limit = PAGE_SIZE);
  // Asks for the newest message of each channel and puts it into that channel's window.
  boost::asio::awaitable<void> preloadMessages(std::vector<Snowflake> channelIds);
  // Stops the channel's running load; its window is left as it was, without an error.
  void abortLoad(Snowflake channelId);

  // A mounted message view holds its channel's window in memory.
  void retainChannel(Snowflake channelId);
  void releaseRetainedChannel(Snowflake channelId);

  // Gateway and client events. Payloads are the service's wire form.
  void handleConnectionOpen();
  void handleResumed();
  void handleConnectionClosed();
  // A new gateway session: nothing held from the old one can be trusted.
  void handleSessionInvalidated();
  void handleIncomingMessage(Snowflake channelId, const boost::json::value& message);
  void handleIncomingMessage(Snowflake channelId, MessageRecordPtr message);
  void handleMessageUpdate(const boost::json::value& message);
  void handleMessageDelete(Snowflake channelId, Snowflake messageId);
  void handleMessageDeleteBulk(Snowflake channelId, const std::vector<Snowflake>& messageIds);
  void handleSendFailed(Snowflake channelId, Snowflake nonce);
  void handleSendRetry(Snowflake channelId, Snowflake messageId);
  // `type` is "MESSAGE_REACTION_ADD" or "MESSAGE_REACTION_REMOVE".
  void handleReaction(std::string_view type, Snowflake channelId, Snowflake messageId,
                      Snowflake userId, const ReactionEmoji& emoji, bool optimistic = false);
  void handleRemoveAllReactions(Snowflake channelId, Snowflake messageId);
  void handleRemoveReactionEmoji(Snowflake channelId, Snowflake messageId,
                                 const ReactionEmoji& emoji);
  void handleUserUpdate(Snowflake userId);
  void handleGuildMemberUpdate(Snowflake guildId, Snowflake userId);
  void handleRelationshipUpdate();
  void handleMessageReveal(Snowflake channelId, std::optional<Snowflake> messageId);
  void handleClearJumpTarget(Snowflake channelId);
  // A route change to a channel. `guildId` is the route's guild part ("@me", "@favorites" or an
  // id).
  void handleChannelSelect(std::optional<std::string> guildId, std::optional<Snowflake> channelId,
                           std::optional<Snowflake> messageId = std::nullopt);
  void handleGuildCreate(Snowflake guildId);
  void handleGuildUnavailable(Snowflake guildId, bool unavailable);
  // GUILD_DELETE: the guild's windows go when it became unavailable, and every window whose
  // channel is gone.
  void handleGuildDelete(Snowflake guildId, bool unavailable);
  void handleChannelDelete(Snowflake channelId);
  // Drops the windows of channels that no longer exist.
  void handleCleanup();
  void handleLoadMessages(Snowflake channelId, const std::optional<JumpRequest>& jump);
  void handleLoadMessagesSuccess(Snowflake channelId, const ChannelMessages::LoadResult& load);
  void handleLoadMessagesSuccessCached(Snowflake channelId, const JumpRequest& jump);
  void handleLoadMessagesFailure(Snowflake channelId);
  void handleLoadMessagesBlocked(Snowflake channelId);
  // Maps channel id to that channel's newest message.
  void handleMessagePreload(const boost::json::object& messages);

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return windows_.subscribe(std::move(listener));
  }
  // Counts every change.
  std::uint64_t changeCount() const { return windows_.changeCount(); }

 private:
  // Loads run in the store's scope, so none outlives the store.
  void startLoadingNewest(Snowflake channelId);
  void startChannelHydration(Snowflake channelId, bool forceBottom);
  void startJump(Snowflake channelId, Snowflake messageId);
  // True when it started a load.
  bool selectChannel(const std::optional<std::string>& guildId, Snowflake channelId,
                     std::optional<Snowflake> messageId);
  // The window goes with its running load and its view's scroll position.
  void dropWindow(Snowflake channelId);

  ChannelStore& channels_;
  GuildStore& guilds_;
  UserStore& users_;
  Environment& environment_;
  MessageWindows windows_;
  MessageLoader loader_;
  MessageEventApplier events_;
  std::optional<PendingMessageJump> pendingJump_;
  bool pendingFullHydration_ = false;
  // Last: the loads it runs end while everything they use still exists.
  CoroutineScope scope_;
};

}  // namespace nerix
