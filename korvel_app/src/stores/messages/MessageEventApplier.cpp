/*
 * Applies message events to the per-channel windows held by MessageWindows. A change reads the
 * window from its cache, saves back the changed copy, and calls notifyChanged only when something
 * changed. Single-message edits go through updateMessage, and rewrites across windows go through
 * rebuildWindows. Records are built with a context from the user and relationship stores. The
 * channel store learns each sent message id, even when the channel has no ready window.
 */
#include "stores/messages/MessageEventApplier.hpp"

#include <algorithm>
#include <boost/json/array.hpp>

#include "constants/MessageStates.hpp"
#include "lib/NerixError.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/messages/MessageRecordContext.hpp"
#include "stores/messages/MessageStoreEnvironment.hpp"
#include "stores/messages/MessageWindows.hpp"
#include "stores/messages/SnowflakeMember.hpp"

namespace nerix {

MessageEventApplier::MessageEventApplier(MessageWindows& windows, UserStore& users,
                                         ChannelStore& channels,
                                         const RelationshipStore& relationships,
                                         const MessageStoreEnvironment& environment,
                                         std::size_t bottomKeep, Logger logger)
    : windows_(windows),
      users_(users),
      channels_(channels),
      relationships_(relationships),
      environment_(environment),
      bottomKeep_(bottomKeep),
      logger_(std::move(logger)) {}

void MessageEventApplier::receive(Snowflake channelId, const boost::json::value& message) {
  const auto window = windows_.cache().get(channelId);
  // With no ready window, no record is built at all. Only the channel's newest message id may
  // change.
  if (!window || !window->ready()) {
    // Nothing shows it; the channel still learns its newest message (a pending copy's id is
    // only its nonce).
    const auto* object = message.if_object();
    const auto* state = object ? object->if_contains("state") : nullptr;
    // A message without `state` counts as sent. A non-string `state`, or any other value, does
    // not.
    const bool sent = !state || (state->is_string() && state->get_string() == MessageStates::SENT);
    if (const auto id = snowflakeMember(message, "id"); id && sent) {
      channels_.handleMessageCreate(channelId, *id);
    }
    return;
  }
  MessageRecordPtr record;
  // A malformed message is logged and dropped before the channel store hears of it. The no-window
  // path above needs only a readable id.
  try {
    record = std::make_shared<const MessageRecord>(
        MessageRecord::fromJson(message, messageRecordContext(users_, relationships_)));
  } catch (const JsonTypeError& error) {
    logger_.warn("Ignoring a malformed message for channel", channelId.toString(), error);
    return;
  }
  // The user store's pending changes are flushed after the record was built and before it reaches
  // the window.
  users_.flushChanges();
  receive(channelId, std::move(record));
}

void MessageEventApplier::receive(Snowflake channelId, MessageRecordPtr message) {
  // A pending copy's id is only its nonce, not a message of the service.
  if (message->state() == MessageStates::SENT) {
    // This runs before the window check, so the channel learns of a sent message even when no
    // window is ready.
    channels_.handleMessageCreate(channelId, message->id());
  }
  auto& cache = windows_.cache();
  const auto window = cache.get(channelId);
  if (!window || !window->ready()) return;
  // The at-bottom state and bottomKeep_ go to receiveMessage. The window it returns replaces the
  // cached one.
  cache.save(window->receiveMessage(message, environment_.isAtBottom(channelId), bottomKeep_));
  windows_.notifyChanged();
}

void MessageEventApplier::applyUpdate(const boost::json::value& message) {
  const auto channelId = snowflakeMember(message, "channel_id");
  const auto messageId = snowflakeMember(message, "id");
  // An update without a parseable channel id or message id is ignored.
  if (!channelId || !messageId) return;
  const auto context = messageRecordContext(users_, relationships_);
  windows_.updateMessage(*channelId, *messageId, [&](const MessageRecord& held) {
    const auto* object = message.if_object();
    // When the held copy is being edited and the update carries no `state`, the update is taken as
    // confirmation and `state` is set to sent. An update that has its own `state` is applied as it
    // comes.
    if (held.isEditing() && !object->contains("state")) {
      // The service confirmed the edit.
      auto confirmed = *object;
      confirmed["state"] = MessageStates::SENT;
      return std::make_shared<const MessageRecord>(held.withUpdates(confirmed, context));
    }
    return std::make_shared<const MessageRecord>(held.withUpdates(message, context));
  });
}

void MessageEventApplier::remove(Snowflake channelId, const std::vector<Snowflake>& messageIds) {
  auto& cache = windows_.cache();
  const auto window = cache.get(channelId);
  if (!window) return;
  // Nothing is saved or notified unless the window holds at least one of the ids. Deletes of
  // messages that are not loaded therefore cause no change notice.
  const bool held = std::any_of(messageIds.begin(), messageIds.end(),
                                [&](Snowflake id) { return window->has(id, true); });
  if (!held) return;
  cache.save(window->removeMany(messageIds));
  windows_.notifyChanged();
}

void MessageEventApplier::markSendFailed(Snowflake channelId, Snowflake nonce) {
  const auto context = messageRecordContext(users_, relationships_);
  // The failure is recorded on whatever message the window holds under the nonce.
  windows_.updateMessage(channelId, nonce, [&](const MessageRecord& held) {
    const boost::json::object state{{"state", MessageStates::FAILED}};
    return std::make_shared<const MessageRecord>(held.withUpdates(state, context));
  });
}

void MessageEventApplier::markSending(Snowflake channelId, Snowflake messageId) {
  const auto context = messageRecordContext(users_, relationships_);
  windows_.updateMessage(channelId, messageId, [&](const MessageRecord& held) {
    const boost::json::object state{{"state", MessageStates::SENDING}};
    return std::make_shared<const MessageRecord>(held.withUpdates(state, context));
  });
}

void MessageEventApplier::applyReaction(Snowflake channelId, Snowflake messageId, Snowflake userId,
                                        const ReactionEmoji& emoji, bool add, bool optimistic) {
  // `isMe` also tells withReaction whether the reaction is the current user's own.
  const bool isMe = users_.currentUserId() == userId;
  // Only the user's own reactions are shown ahead of the service.
  if (optimistic && !isMe) return;
  windows_.updateMessage(channelId, messageId, [&](const MessageRecord& held) {
    return std::make_shared<const MessageRecord>(held.withReaction(emoji, add, isMe));
  });
}

void MessageEventApplier::removeAllReactions(Snowflake channelId, Snowflake messageId) {
  const auto context = messageRecordContext(users_, relationships_);
  windows_.updateMessage(channelId, messageId, [&](const MessageRecord& held) {
    // A partial update with an empty `reactions` array clears every reaction.
    const boost::json::object none{{"reactions", boost::json::array()}};
    return std::make_shared<const MessageRecord>(held.withUpdates(none, context));
  });
}

void MessageEventApplier::removeReactionEmoji(Snowflake channelId, Snowflake messageId,
                                              const ReactionEmoji& emoji) {
  windows_.updateMessage(channelId, messageId, [&](const MessageRecord& held) {
    return std::make_shared<const MessageRecord>(held.withoutReactionEmoji(emoji));
  });
}

void MessageEventApplier::refreshAuthor(Snowflake userId, std::optional<Snowflake> guildId) {
  const auto user = users_.getUser(userId);
  // Nothing happens when the user store has no record for this user.
  if (!user) return;
  const auto context = messageRecordContext(users_, relationships_);
  // The stored user is serialised once and placed into each matching message as its `author`.
  const auto author = boost::json::value(user->toJSON());
  const auto isTheirs = [userId](const MessageRecord& message) {
    // Messages with a webhook id are skipped, even if their author id matches.
    return !message.webhookId() && message.author()->id() == userId;
  };
  windows_.rebuildWindows(
      [&](const ChannelMessages& window) {
        // With no guild given, every window is checked. With a guild, only windows of its channels
        // are checked. Only windows holding at least one of the user's messages are rebuilt.
        return (!guildId || windows_.guildOf(window.channelId()) == guildId) &&
               std::any_of(window.toArray().begin(), window.toArray().end(),
                           [&](const MessageRecordPtr& m) { return isTheirs(*m); });
      },
      [&](const MessageRecordPtr& message) -> MessageRecordPtr {
        // A message that already points at this same user record is returned unchanged.
        if (!isTheirs(*message) || message->author() == user) return message;
        const boost::json::object partial{{"author", author}};
        return std::make_shared<const MessageRecord>(message->withUpdates(partial, context));
      });
}

void MessageEventApplier::refreshBlocked() {
  const auto context = messageRecordContext(users_, relationships_);
  windows_.rebuildWindows(
      [](const ChannelMessages&) { return true; },
      [&](const MessageRecordPtr& message) -> MessageRecordPtr {
        // Every window is walked. A message is rebuilt only when its blocked flag differs from
        // what the relationship store says now.
        const bool blocked = relationships_.isBlocked(message->author()->id());
        if (message->blocked() == blocked) return message;
        const boost::json::object partial{{"blocked", blocked}};
        return std::make_shared<const MessageRecord>(message->withUpdates(partial, context));
      });
}

void MessageEventApplier::reveal(Snowflake channelId, std::optional<Snowflake> messageId) {
  auto& cache = windows_.cache();
  const auto window = cache.get(channelId);
  // Setting the revealed id the window already has is a no-op.
  if (!window || window->revealedMessageId() == messageId) return;
  cache.save(window->withRevealedMessageId(messageId));
  windows_.notifyChanged();
}

void MessageEventApplier::clearJumpTarget(Snowflake channelId) {
  auto& cache = windows_.cache();
  const auto window = cache.get(channelId);
  // Skips the save when there is neither a jump target nor a jumped flag to clear.
  if (!window || (!window->jumpTargetId() && !window->jumped())) return;
  cache.save(window->clearJumpTarget());
  windows_.notifyChanged();
}

void MessageEventApplier::applyPreload(const boost::json::object& messages) {
  auto& cache = windows_.cache();
  const auto context = messageRecordContext(users_, relationships_);
  bool changed = false;
  // Keys are parsed as channel ids, each mapped to one message.
  for (const auto& [key, message] : messages) {
    const auto channelId = Snowflake::parse(key);
    const auto messageId = snowflakeMember(message, "id");
    const auto* object = message.if_object();
    // An entry is skipped silently when its key or `id` is not a snowflake, or when it is not an
    // object with an `author`.
    if (!channelId || !messageId || !object || !object->contains("author")) continue;
    // The channel store is told before the duplicate check, so it learns the id even when the
    // window already holds the message.
    channels_.handleMessageCreate(*channelId, *messageId);
    // Unlike receive, this creates a window for a channel that has none.
    const auto window = cache.getOrCreate(*channelId);
    if (window->has(*messageId)) continue;
    try {
      const auto record = window->recordFor(message, context);
      // Preloaded messages are passed with the at-bottom flag false.
      cache.save(window->receiveMessage(record, false, bottomKeep_));
      changed = true;
    } catch (const JsonTypeError& error) {
      // The bad entry is skipped and the loop goes on with the next channel.
      logger_.warn("Ignoring a malformed preloaded message for channel", key, error);
    }
  }
  // Users are flushed once after the loop, and a single notice covers every window that changed.
  users_.flushChanges();
  if (changed) windows_.notifyChanged();
}

}  // namespace nerix
