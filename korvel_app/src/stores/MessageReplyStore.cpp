/*
 * Holds, for each channel, the message its composer replies to and whether that reply mentions the
 * author. Changes notify subscribers only when the stored reply really differs.
 */
#include "stores/MessageReplyStore.hpp"

#include "records/MessageRecord.hpp"
#include "stores/MessageStore.hpp"
#include "stores/UserStore.hpp"

namespace nerix {

MessageReplyStore::MessageReplyStore(const MessageStore& messages, const UserStore& users)
    : messages_(messages), users_(users) {}

void MessageReplyStore::startReply(Snowflake channelId, Snowflake messageId, bool mention) {
  const auto message = messages_.getMessage(channelId, messageId);
  if (!message) return;
  // The mention is turned off for a message by the current user or one with a webhook id. Example:
  // asking to mention your own message stores mentioning as false.
  const bool own = message->author() && message->author()->id() == users_.currentUserId();
  const Reply reply{messageId, mention && !own && !message->webhookId()};
  const auto found = replies_.find(channelId);
  // Starting the same reply with the same flag again does nothing. A different message or flag
  // replaces the channel's reply.
  if (found != replies_.end() && found->second == reply) return;
  replies_.insert_or_assign(channelId, reply);
  changes_.notifyChanged();
}

void MessageReplyStore::setMentioning(Snowflake channelId, bool mentioning) {
  const auto found = replies_.find(channelId);
  // Only a channel that is already replying can change its flag.
  if (found == replies_.end() || found->second.mentioning == mentioning) return;
  found->second.mentioning = mentioning;
  changes_.notifyChanged();
}

void MessageReplyStore::stopReply(Snowflake channelId) {
  if (replies_.erase(channelId) == 0) return;
  changes_.notifyChanged();
}

void MessageReplyStore::clear() {
  // Subscribers hear nothing when there was no reply to clear.
  if (replies_.empty()) return;
  replies_.clear();
  changes_.notifyChanged();
}

std::optional<MessageReplyStore::Reply> MessageReplyStore::getReplyingMessage(
    Snowflake channelId) const {
  const auto found = replies_.find(channelId);
  if (found == replies_.end()) return std::nullopt;
  return found->second;
}

}  // namespace nerix
