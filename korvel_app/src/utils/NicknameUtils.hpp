#pragma once

#include <string>

#include "records/ChannelRecord.hpp"
#include "records/GuildMemberRecord.hpp"
#include "records/RelationshipRecord.hpp"
#include "records/UserRecord.hpp"

namespace nerix {

// The name a user goes by in a context: a friend's private nickname, else the display name, and
// over either the member's nick in the guild or, failing that, the channel's nick for the user.
struct NicknameUtils {
  // Each context record is optional: the current user's relationship with the user, the user's
  // member record in the context's guild, and the context's channel.
  static std::string getName(const UserRecord& user, const RelationshipRecord* relationship,
                             const GuildMemberRecord* member, const ChannelRecord* channel);
};

}  // namespace nerix
