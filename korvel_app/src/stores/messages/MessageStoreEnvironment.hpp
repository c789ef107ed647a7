#pragma once

#include <optional>
#include <string>
#include <vector>

#include "snowflake/Snowflake.hpp"
#include "stores/messages/LoadedMessagePage.hpp"

namespace nerix {

class ChannelRecord;

// What the message store learns from, and tells, parts of the client it doesn't own: the
// selection, the connection, the views' scroll positions, the NSFW gate, read states, the member
// list and the route.
class MessageStoreEnvironment {
 public:
  virtual ~MessageStoreEnvironment() = default;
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
  virtual void messagesLoaded(const LoadedMessagePage& page) = 0;
  // Members of a guild that authored loaded messages, to be fetched without waiting.
  virtual void ensureMembersLoaded(Snowflake guildId, const std::vector<Snowflake>& userIds) = 0;
  // Jump to present: the channel's route loses its message id; the sticky unread marker goes.
  virtual void removeRouteMessageId(Snowflake channelId) = 0;
  virtual void clearStickyUnread(Snowflake channelId) = 0;
};

}  // namespace nerix
