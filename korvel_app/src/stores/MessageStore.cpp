/*
 * Fronts the message windows of each channel. Reads go to windows_ and its cache, loads and jumps
 * go to loader_, and gateway message, reaction and author events go to events_. The store itself
 * reacts to the connection opening, resuming, closing and being invalidated, to channel selection,
 * and to guilds and channels going away. Across reconnects it keeps a jump that was asked for
 * while offline (pendingJump_) and a flag that forces the current channel to be reloaded to the
 * bottom (pendingFullHydration_). Helpers start loads in scope_, and callers send one windows_
 * notification per change.
 */
#include "stores/MessageStore.hpp"

#include "constants/PseudoGuildIds.hpp"
#include "records/ChannelRecord.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/UserStore.hpp"

namespace nerix {

namespace asio = boost::asio;

// loader_ and events_ both work on windows_. loader_ also gets the request timeout, and events_
// gets the bottom-keep amount derived from the user agent.
MessageStore::MessageStore(UserStore& users, ChannelStore& channels, GuildStore& guilds,
                           RelationshipStore& relationships, HttpClient& http,
                           asio::any_io_executor executor, Environment& environment,
                           Options options, Logger logger)
    : channels_(channels),
      guilds_(guilds),
      users_(users),
      environment_(environment),
      windows_(channels, environment, logger),
      loader_(windows_, users, channels, relationships, http, environment, options.requestTimeoutMs,
              logger),
      events_(windows_, users, channels, relationships, environment,
              ChannelMessages::bottomKeepFor(options.userAgent), logger),
      scope_(std::move(executor), Logger("MessageStore")) {}

MessageStore::~MessageStore() {
  // Running requests end now; their coroutines see the store gone and touch nothing.
  loader_.abandon();
}

// Reads.

ChannelMessagesPtr MessageStore::getMessages(Snowflake channelId) {
  // A window is created when the cache has none. getCachedMessages only looks.
  return windows_.cache().getOrCreate(channelId);
}

ChannelMessagesPtr MessageStore::getCachedMessages(Snowflake channelId) const {
  return windows_.cache().get(channelId);
}

MessageRecordPtr MessageStore::getMessage(Snowflake channelId, Snowflake messageId) const {
  return windows_.message(channelId, messageId);
}

MessageRecordPtr MessageStore::getLastEditableMessage(Snowflake channelId) const {
  const auto me = users_.currentUserId();
  // Without a known current user there is no message to edit, so the result is null.
  return me ? windows_.newestEditableMessage(channelId, *me) : nullptr;
}

bool MessageStore::hasPresent(Snowflake channelId) const {
  return windows_.hasPresent(channelId);
}

// Loading.

asio::awaitable<std::vector<MessageRecordPtr>> MessageStore::fetchMessages(
    Snowflake channelId, std::optional<Snowflake> before, std::optional<Snowflake> after, int limit,
    std::optional<JumpRequest> jump) {
  return loader_.fetch(channelId, before, after, limit, std::move(jump));
}

asio::awaitable<std::vector<MessageRecordPtr>> MessageStore::jumpToChannelMessage(
    Snowflake channelId, Snowflake messageId, bool flash, std::optional<int> offset,
    std::optional<Snowflake> returnMessageId, std::optional<std::string> jumpType) {
  return loader_.jumpToMessage(channelId, messageId, flash, offset, returnMessageId,
                               std::move(jumpType));
}

// Loading calls return the loader's awaitable unchanged, so the caller decides how to run it.
asio::awaitable<void> MessageStore::jumpToChannelPresent(Snowflake channelId, int limit) {
  return loader_.jumpToPresent(channelId, limit);
}

asio::awaitable<void> MessageStore::preloadMessages(std::vector<Snowflake> channelIds) {
  const auto messages = co_await loader_.fetchNewestMessages(std::move(channelIds));
  // Nothing came, or the store went away while the request ran: `this` is not touched.
  if (messages) events_.applyPreload(*messages);
}

void MessageStore::abortLoad(Snowflake channelId) {
  loader_.abort(channelId);
}

void MessageStore::retainChannel(Snowflake channelId) {
  windows_.cache().retainChannel(channelId);
}

void MessageStore::releaseRetainedChannel(Snowflake channelId) {
  // Retaining is counted per view. The load is aborted only once no view still retains the
  // channel.
  auto& cache = windows_.cache();
  cache.releaseRetainedChannel(channelId);
  // The last view of the channel left: its running load is no longer wanted.
  if (!cache.isRetained(channelId)) loader_.abort(channelId);
}

// Load results.

void MessageStore::handleLoadMessages(Snowflake channelId, const std::optional<JumpRequest>& jump) {
  // These load lifecycle steps are forwarded to the loader as they are.
  loader_.beginLoad(channelId, jump);
}

void MessageStore::handleLoadMessagesSuccess(Snowflake channelId,
                                             const ChannelMessages::LoadResult& load) {
  loader_.completeLoad(channelId, load);
}

void MessageStore::handleLoadMessagesSuccessCached(Snowflake channelId, const JumpRequest& jump) {
  loader_.completeJumpFromMemory(channelId, jump);
}

void MessageStore::handleLoadMessagesFailure(Snowflake channelId) {
  loader_.failLoad(channelId);
}

void MessageStore::handleLoadMessagesBlocked(Snowflake channelId) {
  loader_.blockLoad(channelId);
}

// Message events.

void MessageStore::handleIncomingMessage(Snowflake channelId, const boost::json::value& message) {
  events_.receive(channelId, message);
}

void MessageStore::handleIncomingMessage(Snowflake channelId, MessageRecordPtr message) {
  events_.receive(channelId, std::move(message));
}

void MessageStore::handleMessageUpdate(const boost::json::value& message) {
  events_.applyUpdate(message);
}

void MessageStore::handleMessageDelete(Snowflake channelId, Snowflake messageId) {
  events_.remove(channelId, {messageId});
}

void MessageStore::handleMessageDeleteBulk(Snowflake channelId,
                                           const std::vector<Snowflake>& messageIds) {
  events_.remove(channelId, messageIds);
}

void MessageStore::handleSendFailed(Snowflake channelId, Snowflake nonce) {
  events_.markSendFailed(channelId, nonce);
}

void MessageStore::handleSendRetry(Snowflake channelId, Snowflake messageId) {
  events_.markSending(channelId, messageId);
}

void MessageStore::handleReaction(std::string_view type, Snowflake channelId, Snowflake messageId,
                                  Snowflake userId, const ReactionEmoji& emoji, bool optimistic) {
  // Any type other than "MESSAGE_REACTION_ADD" is applied as a removal.
  events_.applyReaction(channelId, messageId, userId, emoji, type == "MESSAGE_REACTION_ADD",
                        optimistic);
}

void MessageStore::handleRemoveAllReactions(Snowflake channelId, Snowflake messageId) {
  events_.removeAllReactions(channelId, messageId);
}

void MessageStore::handleRemoveReactionEmoji(Snowflake channelId, Snowflake messageId,
                                             const ReactionEmoji& emoji) {
  events_.removeReactionEmoji(channelId, messageId, emoji);
}

void MessageStore::handleUserUpdate(Snowflake userId) {
  // A user update refreshes the author with no guild. A member update passes its guild.
  events_.refreshAuthor(userId, std::nullopt);
}

void MessageStore::handleGuildMemberUpdate(Snowflake guildId, Snowflake userId) {
  events_.refreshAuthor(userId, guildId);
}

void MessageStore::handleRelationshipUpdate() {
  events_.refreshBlocked();
}

void MessageStore::handleMessageReveal(Snowflake channelId, std::optional<Snowflake> messageId) {
  events_.reveal(channelId, messageId);
}

void MessageStore::handleClearJumpTarget(Snowflake channelId) {
  events_.clearJumpTarget(channelId);
}

void MessageStore::handleMessagePreload(const boost::json::object& messages) {
  events_.applyPreload(messages);
}

// The connection.

void MessageStore::handleConnectionOpen() {
  // On a new connection, a pending jump to the current channel starts at once and returns early,
  // so every other window is kept. Otherwise the pending jump is dropped, every window except the
  // current channel's is dropped, and the current channel is reloaded. Example: with windows A, B
  // and C, B current and no pending jump, A and C are dropped and B is hydrated.
  auto& cache = windows_.cache();
  const auto current = environment_.currentChannelId();
  if (pendingJump_ && current && pendingJump_->channelId == *current) {
    const auto jump = *pendingJump_;
    pendingJump_.reset();
    pendingFullHydration_ = false;
    startJump(jump.channelId, jump.messageId);
    windows_.notifyChanged();
    return;
  }
  // A jump meant for a channel the user is no longer in is dropped with the rest.
  pendingJump_.reset();
  // The forced flag is set by handleGuildUnavailable when it dropped the current window. It makes
  // the current channel hydrate and store a bottom scroll position.
  const bool force = pendingFullHydration_;
  pendingFullHydration_ = false;
  for (const auto channelId : cache.channelIds()) {
    if (channelId != current) dropWindow(channelId);
  }
  if (current) {
    if (cache.get(*current) || force) {
      startChannelHydration(*current, force);
    } else {
      const auto window = cache.getOrCreate(*current);
      // A fresh window is loaded only when it is empty, not ready and not already loading.
      if (window->length() == 0 && !window->ready() && !window->loadingMore()) {
        startLoadingNewest(*current);
      }
    }
  }
  windows_.notifyChanged();
}

void MessageStore::handleResumed() {
  auto& cache = windows_.cache();
  cache.forEach([&cache](const ChannelMessagesPtr& window) {
    // After a resume the windows are only marked ready, and nothing is refetched.
    if (!window->ready()) cache.save(window->withReady(true));
  });
  windows_.notifyChanged();
}

void MessageStore::handleConnectionClosed() {
  auto& cache = windows_.cache();
  cache.forEach([&cache](const ChannelMessagesPtr& window) {
    // Clearing loadingMore matters because selectChannel refuses to start a load while a window is
    // still loading.
    if (window->loadingMore()) cache.save(window->withLoadingMore(false));
  });
  windows_.notifyChanged();
}

void MessageStore::handleSessionInvalidated() {
  // Loads are aborted first. Scroll positions are cleared while the cache still lists its
  // channels, and only then is the cache emptied.
  loader_.abortAll();
  auto& cache = windows_.cache();
  for (const auto channelId : cache.channelIds()) {
    environment_.clearScrollPosition(channelId);
  }
  cache.clearAll();
  pendingJump_.reset();
  windows_.notifyChanged();
}

// The selection and the guilds and channels that come and go.

void MessageStore::handleChannelSelect(std::optional<std::string> guildId,
                                       std::optional<Snowflake> channelId,
                                       std::optional<Snowflake> messageId) {
  if (!channelId) return;
  selectChannel(guildId, *channelId, messageId);
}

// Returns true only when a jump or a newest-page load was started. Any stale jump target is
// cleared first. With a message id, the call jumps, or keeps the jump for the next connection when
// offline. Without one, the call does nothing when offline or already loading. A ready window at
// the bottom is only cut to PAGE_SIZE, with no fetch.
bool MessageStore::selectChannel(const std::optional<std::string>& guildId, Snowflake channelId,
                                 std::optional<Snowflake> messageId) {
  auto& cache = windows_.cache();
  if (const auto window = cache.get(channelId); window && window->jumpTargetId()) {
    cache.save(window->clearJumpTarget());
    windows_.notifyChanged();
  }
  if (messageId) {
    if (!environment_.isConnected()) {
      pendingJump_ = PendingMessageJump{channelId, *messageId};
      windows_.notifyChanged();
      return false;
    }
    startJump(channelId, *messageId);
    return true;
  }
  if (!environment_.isConnected()) return false;
  const auto window = cache.getOrCreate(channelId);
  if (window->loadingMore()) return false;
  if (window->ready() && environment_.isAtBottom(channelId)) {
    cache.commit(window->truncateTop(static_cast<std::size_t>(PAGE_SIZE)));
    windows_.notifyChanged();
    return false;
  }
  const auto channel = channels_.getChannel(channelId);
  // The ME pseudo-guild, or a private channel, needs no guild. The FAVORITES pseudo-guild takes
  // the channel's own guild. Any other id is parsed. Example: an id that does not parse gives no
  // guild, so a non-private channel returns false.
  const bool isPrivate = guildId == ME_GUILD_ID || (channel && channel->isPrivate());
  std::optional<Snowflake> guild;
  if (guildId == FAVORITES_GUILD_ID) {
    guild = channel ? channel->guildId() : std::nullopt;
  } else if (guildId) {
    guild = Snowflake::parse(*guildId);
  }
  if (!isPrivate && !(guild && guilds_.getGuild(*guild))) return false;
  // The window is marked loading before the fetch is spawned, so a second selection meanwhile
  // returns early.
  cache.commit(window->withLoadingMore(true));
  windows_.notifyChanged();
  startLoadingNewest(channelId);
  return true;
}

void MessageStore::handleGuildCreate(Snowflake guildId) {
  // Only the guild that is currently selected matters here.
  if (environment_.selectedGuildId() != guildId.toString()) return;
  const auto channelId = environment_.selectedChannelId(guildId);
  if (!channelId) return;
  if (selectChannel(guildId.toString(), *channelId, std::nullopt)) return;
  auto& cache = windows_.cache();
  const auto window = cache.get(*channelId);
  // When selectChannel started nothing, an existing window that is still empty and idle is loaded
  // anyway.
  if (window && window->length() == 0 && !window->ready() && !window->loadingMore()) {
    cache.commit(window->withLoadingMore(true));
    windows_.notifyChanged();
    startLoadingNewest(*channelId);
  }
}

void MessageStore::handleGuildUnavailable(Snowflake guildId, bool unavailable) {
  // Only a guild that becomes unavailable drops anything.
  if (!unavailable) return;
  const auto current = environment_.currentChannelId();
  bool changed = false;
  for (const auto channelId : windows_.cache().channelIds()) {
    if (windows_.guildOf(channelId) != guildId) continue;
    // Dropping the current channel's window sets the flag that forces a full reload on the next
    // connection open.
    if (channelId == current) pendingFullHydration_ = true;
    dropWindow(channelId);
    changed = true;
  }
  if (changed) windows_.notifyChanged();
}

void MessageStore::handleGuildDelete(Snowflake guildId, bool unavailable) {
  // Windows whose channel is no longer known are also dropped, beyond those of the guild itself.
  handleGuildUnavailable(guildId, unavailable);
  handleCleanup();
}

void MessageStore::handleChannelDelete(Snowflake channelId) {
  if (windows_.cache().get(channelId)) {
    dropWindow(channelId);
    windows_.notifyChanged();
  }
  handleCleanup();
}

void MessageStore::handleCleanup() {
  bool changed = false;
  for (const auto channelId : windows_.cache().channelIds()) {
    // A window is kept only while the channel store still knows its channel.
    if (channels_.getChannel(channelId)) continue;
    dropWindow(channelId);
    changed = true;
  }
  if (changed) windows_.notifyChanged();
}

// Helpers.

void MessageStore::startLoadingNewest(Snowflake channelId) {
  // The newest page is requested with no before or after cursor.
  scope_.spawn("Failed to load messages",
               loader_.fetch(channelId, std::nullopt, std::nullopt, PAGE_SIZE, std::nullopt));
}

void MessageStore::startChannelHydration(Snowflake channelId, bool forceBottom) {
  auto& cache = windows_.cache();
  const auto window = cache.getOrCreate(channelId);
  // The hydration state is committed before the fetch starts.
  cache.commit(window->startHydration());
  if (forceBottom) environment_.storeBottomScrollPosition(channelId);
  startLoadingNewest(channelId);
}

void MessageStore::startJump(Snowflake channelId, Snowflake messageId) {
  // Jumps started here flash the target and pass no offset, return message or jump type.
  scope_.spawn(
      "Failed to jump to a message",
      loader_.jumpToMessage(channelId, messageId, true, std::nullopt, std::nullopt, std::nullopt));
}

void MessageStore::dropWindow(Snowflake channelId) {
  // The running load is aborted before the window is cleared. No notification is sent here,
  // because callers notify once after dropping.
  loader_.abort(channelId);
  windows_.cache().clear(channelId);
  environment_.clearScrollPosition(channelId);
}

}  // namespace nerix
