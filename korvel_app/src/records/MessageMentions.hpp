#pragma once

#include <boost/json/value.hpp>
#include <functional>

#include "records/ChannelRecord.hpp"
#include "records/GuildMemberRecord.hpp"
#include "records/GuildRecord.hpp"
#include "records/MessageRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// Where the mention check finds channels, guilds and the current user's membership. The stores
// provide these; a function left empty finds nothing.
struct MentionLookup {
  Snowflake currentUserId;
  std::function<ChannelRecordPtr(Snowflake channelId)> channel = {};
  std::function<GuildRecordPtr(Snowflake guildId)> guild = {};
  std::function<GuildMemberRecordPtr(Snowflake guildId, Snowflake userId)> member = {};
};

// Whether a wire message mentions the current user: @everyone, a direct mention, or (in a guild
// channel) one of the current user's roles. Notification settings are not considered here.
// Throws JsonTypeError for a malformed message.
bool mentionsCurrentUser(const boost::json::value& message, const MentionLookup& lookup);

// The same check on a record (its `isMentioned`).
bool isMentioned(const MessageRecord& message, const MentionLookup& lookup);

}  // namespace nerix
