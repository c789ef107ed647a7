#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/ChannelMessages.hpp"
#include "lib/ChannelMessagesCache.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/JumpRequest.hpp"
#include "lib/Logger.hpp"
#include "records/MessageReaction.hpp"
#include "records/MessageRecord.hpp"
#include "records/RecordContext.hpp"

namespace nerix {

class AbortSignal;
class ChannelRecord;
class ChannelStore;
class GuildStore;
class HttpClient;
class RelationshipStore;
class UserStore;

// The message windows of the channels, the loading of history into them (first page, older and
// newer pages, jumps to a message or to the present) and the gateway's message events applied
// to them. Read synchronously; changed only by its own operations and handlers; observers are
// notified after every change.
class MessageStore {
 public:
  static constexpr int PAGE_SIZE = 30;
  static constexpr int FETCH_RETRIES = 2;

  // A page that was applied to a channel's window: `messages` newest first.
  struct LoadedPage {
    Snowflake channelId;
    std::vector<MessageRecordPtr> messages;
    bool isBefore = false;
    bool isAfter = false;
    std::optional<JumpRequest> jump;
  };

  struct PendingMessageJump {
    Snowflake channelId;
    Snowflake messageId;
    bool operator==(const PendingMessageJump&) const = default;
  };

  // What the store learns from, and tells, parts of the client it doesn't own: the selection,
  // the connection, the views' scroll positions, the NSFW gate, read states, the member list and
  // the route.
  class Environment {
   public:
    virtual ~Environment() = default;
    // The channel the user looks at.
    virtual std::optional<Snowflake> currentChannelId() const = 0;
    // The selected guild ("@me", "@favorites" or an id), and the channel last selected in a
    // guild.
    virtual std::optional<std::string> selectedGuildId() const = 0;
    virtual std::optional<Snowflake> selectedChannelId(Snowflake guildId) const = 0;
    virtual bool isConnected() const = 0;
    // Scroll positions of channel views.
    virtual bool isAtBottom(Snowflake channelId) const = 0;
    virtual void clearScrollPosition(Snowflake channelId) = 0;
    virtual void storeBottomScrollPosition(Snowflake channelId) = 0;
    // A guild channel the user has not yet agreed to see.
    virtual bool isBehindNsfwGate(const ChannelRecord& channel) const = 0;
    // The read state's last message id of a channel.
    virtual std::optional<Snowflake> readStateLastMessageId(Snowflake channelId) const = 0;
    // A fetched page was applied: read state and reply-reference cache follow it.
    virtual void messagesLoaded(const LoadedPage& page) = 0;
    // Members of a guild that authored loaded messages, to be fetched without waiting.
    virtual void ensureMembersLoaded(Snowflake guildId, const std::vector<Snowflake>& userIds) = 0;
    // Jump to present: the channel's route loses its message id; the sticky unread marker goes.
    virtual void removeRouteMessageId(Snowflake channelId) = 0;
    virtual void clearStickyUnread(Snowflake channelId) = 0;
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
  ChannelMessagesCache& cache() { return cache_; }
  const ChannelMessagesCache& cache() const { return cache_; }
  // Requests sent by `fetchMessages` so far.
  std::size_t requestCount() const { return requestCount_; }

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
    return changes_.subscribe(std::move(listener));
  }
  // Counts every change.
  std::uint64_t changeCount() const { return changeCount_; }

 private:
  struct RunningLoad;

  boost::asio::awaitable<std::vector<MessageRecordPtr>> load(
      Snowflake channelId, std::optional<Snowflake> before, std::optional<Snowflake> after,
      int limit, std::optional<JumpRequest> jump, std::shared_ptr<AbortSignal> signal);
  bool serveFromMemory(Snowflake channelId, std::optional<Snowflake> before,
                       std::optional<Snowflake> after, int limit,
                       const std::optional<JumpRequest>& jump);
  void startFetch(Snowflake channelId, std::optional<Snowflake> before,
                  std::optional<Snowflake> after, int limit, std::optional<JumpRequest> jump);
  void startChannelHydration(Snowflake channelId, bool forceBottom);
  bool selectChannel(const std::optional<std::string>& guildId, Snowflake channelId,
                     std::optional<Snowflake> messageId);
  void dropWindow(Snowflake channelId);
  // Gives that author's messages the user store's current record; only in windows of `guildId`
  // when one is given.
  void refreshAuthor(Snowflake userId, std::optional<Snowflake> guildId);
  // Applies `fn` to the message wherever the channel's window holds it; a new record is saved.
  void updateMessage(Snowflake channelId, Snowflake messageId,
                     const std::function<MessageRecordPtr(const MessageRecord&)>& fn);
  void rebuildWindows(const std::function<bool(const ChannelMessages&)>& applies,
                      const std::function<MessageRecordPtr(const MessageRecordPtr&)>& fn);
  RecordContext recordContext() const;
  std::optional<Snowflake> currentChannelId() const;
  bool isConnected() const;
  bool isAtBottom(Snowflake channelId) const;
  std::optional<Snowflake> guildOf(Snowflake channelId) const;
  void notify();

  UserStore& users_;
  ChannelStore& channels_;
  GuildStore& guilds_;
  RelationshipStore& relationships_;
  HttpClient& http_;
  boost::asio::any_io_executor executor_;
  Environment& environment_;
  Options options_;
  Logger logger_;
  std::size_t bottomKeep_;
  ChannelMessagesCache cache_;
  std::map<std::string, std::shared_ptr<RunningLoad>> running_;
  std::unordered_map<Snowflake, std::shared_ptr<AbortSignal>> abortHandles_;
  // The guild of each channel a window was made for, known even after the channel is gone.
  std::unordered_map<Snowflake, Snowflake> channelGuilds_;
  std::optional<PendingMessageJump> pendingJump_;
  bool pendingFullHydration_ = false;
  std::size_t requestCount_ = 0;
  std::uint64_t changeCount_ = 0;
  // Lets running loads see that the store is gone when they resume.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
  ChangeNotifier changes_;
  // Last: the loads it runs end while everything they use still exists.
  CoroutineScope scope_;
};

}  // namespace nerix
