/*
 * Picks the name shown for a user: the display name, replaced by a non-empty relationship
 * nickname, unless a non-empty guild nick or, after it, the channel's nick for the user returns
 * first.
 */
#include "utils/NicknameUtils.hpp"

namespace nerix {

std::string NicknameUtils::getName(const UserRecord& user, const RelationshipRecord* relationship,
                                   const GuildMemberRecord* member, const ChannelRecord* channel) {
  std::string name = user.displayName();
  if (relationship && relationship->nickname() && !relationship->nickname()->empty()) {
    name = *relationship->nickname();
  }
  // Returns straight away, so a guild nick outranks the relationship nickname; empty strings count
  // as absent everywhere.
  if (member && member->nick() && !member->nick()->empty()) return *member->nick();
  if (channel) {
    for (const auto& [userId, nick] : channel->nicks()) {
      if (userId == user.id() && !nick.empty()) return nick;
    }
  }
  return name;
}

}  // namespace nerix
