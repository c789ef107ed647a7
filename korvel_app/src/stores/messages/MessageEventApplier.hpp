#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <optional>
#include <vector>

#include "lib/Logger.hpp"
#include "records/MessageReaction.hpp"
#include "records/MessageRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class ChannelStore;
class MessageStoreEnvironment;
class MessageWindows;
class RelationshipStore;
class UserStore;

// Applies message events to the windows that hold their messages: new messages (a pending copy
// replaced by the service's), edits, deletions, send states, reactions, author and block changes,
// revealed messages, jump targets and preloaded newest messages. Malformed payloads are logged
// and leave the windows as they were.
class MessageEventApplier {
 public:
  // `bottomKeep`: the messages a window at the bottom keeps when a new one arrives.
  MessageEventApplier(MessageWindows& windows, UserStore& users, ChannelStore& channels,
                      const RelationshipStore& relationships,
                      const MessageStoreEnvironment& environment, std::size_t bottomKeep,
                      Logger logger);
  MessageEventApplier(const MessageEventApplier&) = delete;
  MessageEventApplier& operator=(const MessageEventApplier&) = delete;

  void receive(Snowflake channelId, const boost::json::value& message);
  void receive(Snowflake channelId, MessageRecordPtr message);
  void applyUpdate(const boost::json::value& message);
  void remove(Snowflake channelId, const std::vector<Snowflake>& messageIds);
  void markSendFailed(Snowflake channelId, Snowflake nonce);
  void markSending(Snowflake channelId, Snowflake messageId);
  void applyReaction(Snowflake channelId, Snowflake messageId, Snowflake userId,
                     const ReactionEmoji& emoji, bool add, bool optimistic);
  void removeAllReactions(Snowflake channelId, Snowflake messageId);
  void removeReactionEmoji(Snowflake channelId, Snowflake messageId, const ReactionEmoji& emoji);
  // Gives that author's messages the user store's current record; only in windows of `guildId`
  // when one is given.
  void refreshAuthor(Snowflake userId, std::optional<Snowflake> guildId);
  void refreshBlocked();
  void reveal(Snowflake channelId, std::optional<Snowflake> messageId);
  void clearJumpTarget(Snowflake channelId);
  // Maps channel id to that channel's newest message.
  void applyPreload(const boost::json::object& messages);

 private:
  MessageWindows& windows_;
  UserStore& users_;
  ChannelStore& channels_;
  const RelationshipStore& relationships_;
  const MessageStoreEnvironment& environment_;
  std::size_t bottomKeep_;
  Logger logger_;
};

}  // namespace nerix
