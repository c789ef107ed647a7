/*
 * Works out a member's guild permissions from the roles they hold, then adjusts them with a
 * channel's overwrites, and finds the highest position among the member's roles.
 */
#include "Permissions.hpp"

#include <algorithm>

namespace nerix::instance {

std::uint64_t computePermissions(const Guild& guild, Snowflake userId, const Channel* channel) {
  const Member* member = guild.member(userId);
  if (member == nullptr) return 0;
  if (guild.ownerId == userId) return permission::kAll;
  const Role* everyone = guild.role(guild.id);
  // If the guild has no @everyone role, whose id equals the guild id, the default @everyone bits
  // are used instead.
  std::uint64_t result = everyone != nullptr ? everyone->permissions : permission::kDefault;
  for (const Snowflake roleId : member->roleIds) {
    if (const Role* role = guild.role(roleId)) result |= role->permissions;
  }
  // The administrator check comes after the roles are ORed together, so that bit from any role is
  // enough.
  if ((result & permission::kAdministrator) != 0) return permission::kAll;
  if (channel == nullptr) return result;
  const auto apply = [&result](std::uint64_t allow, std::uint64_t deny) {
    // Deny is applied before allow, so a bit set in both allow and deny ends up allowed.
    result = (result & ~deny) | allow;
  };
  std::uint64_t roleAllow = 0;
  std::uint64_t roleDeny = 0;
  const PermissionOverwrite* own = nullptr;
  for (const auto& overwrite : channel->overwrites) {
    // The @everyone overwrite is applied as soon as it is found. The role overwrites are
    // collected, and the member's own overwrite is kept, because both must be applied after it
    // whatever the list order.
    if (overwrite.type == PermissionOverwrite::kRole && overwrite.id == guild.id) {
      apply(overwrite.allow, overwrite.deny);
    } else if (overwrite.type == PermissionOverwrite::kRole &&
               std::find(member->roleIds.begin(), member->roleIds.end(), overwrite.id) !=
                   member->roleIds.end()) {
      roleAllow |= overwrite.allow;
      roleDeny |= overwrite.deny;
    } else if (overwrite.type == PermissionOverwrite::kMember && overwrite.id == userId) {
      own = &overwrite;
    }
  }
  // Role overwrites act as one: an allow of one role wins over a deny of another.
  apply(roleAllow, roleDeny);
  if (own != nullptr) apply(own->allow, own->deny);
  return result;
}

int highestRolePosition(const Guild& guild, Snowflake userId) {
  const Member* member = guild.member(userId);
  int highest = 0;
  if (member == nullptr) return highest;
  for (const Snowflake roleId : member->roleIds) {
    // Role ids with no role in the guild are skipped.
    if (const Role* role = guild.role(roleId)) highest = std::max(highest, role->position);
  }
  return highest;
}

}  // namespace nerix::instance
