#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "constants/Permissions.hpp"
#include "records/ChannelRecord.hpp"
#include "records/GuildMemberRecord.hpp"
#include "records/GuildRecord.hpp"
#include "records/PermissionOverwrite.hpp"
#include "records/UserRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class GuildMemberStore;
class GuildStore;
class UserStore;

// What a user may do in a guild or one of its channels, computed from the immutable records:
// the guild's owner and roles, the user's member record, the channel's overwrites and, for the
// current user, whether two-factor authentication is on.
namespace PermissionUtils {

using Permissions::PermissionSet;

// One role as the computation sees it; also the shape of a role edited but not yet saved.
struct RolePermissions {
  Snowflake id;
  PermissionSet permissions = 0;
  std::int32_t position = 0;
  bool operator==(const RolePermissions&) const = default;
};

// Edits shown as if they were saved: overwrites replace the channel's overwrite with the same id
// (or are added), roles replace the guild's role with the same id (or are added).
struct PermissionPreview {
  std::vector<PermissionOverwrite> overwrites;
  std::vector<RolePermissions> roles;
};

struct ComputeOptions {
  // Not owned; null means no preview.
  const PermissionPreview* preview = nullptr;
  // Withholds the elevated permissions from the current user when the guild requires
  // two-factor authentication and the user has none.
  bool checkElevated = true;
};

// Everything the computation reads, already looked up. Pointers are not owned.
struct PermissionInputs {
  Snowflake userId;
  // Null: no guild (a private channel or an unknown guild), and the result is 0.
  const GuildRecord* guild = nullptr;
  // Null when the user's member record is unknown: only the @everyone overwrite applies.
  const GuildMemberRecord* member = nullptr;
  // Null computes the guild-wide set; otherwise the set in this channel.
  const ChannelRecord* channel = nullptr;
  // The signed-in user, or null.
  const UserRecord* currentUser = nullptr;
};

// The stores the look-ups read from.
struct PermissionSources {
  const UserStore& users;
  const GuildStore& guilds;
  const GuildMemberStore& members;
};

// The part of the computation that a guild and all its channels share, for one user: the base
// set from @everyone and the member's roles, whether channel overwrites apply at all (not for
// the owner or an administrator), and which bits the two-factor rule withholds.
class GuildPermissionBase {
 public:
  explicit GuildPermissionBase(const PermissionInputs& inputs, const ComputeOptions& options = {});

  PermissionSet guildPermissions() const { return base_ & ~withheld_; }
  // The set in `channel`, which must belong to the guild; the preview's overwrites apply too.
  PermissionSet channelPermissions(const ChannelRecord& channel) const;
  // The set under the given overwrites (already overlaid).
  PermissionSet withOverwrites(std::span<const PermissionOverwrite> overwrites) const;

 private:
  Snowflake guildId_;
  Snowflake userId_;
  const GuildMemberRecord* member_;
  const PermissionPreview* preview_;
  PermissionSet base_ = 0;
  PermissionSet withheld_ = 0;
  bool overwritesApply_ = true;
};

PermissionSet computePermissions(const PermissionInputs& inputs,
                                 const ComputeOptions& options = {});
// With the guild of the channel, the member and the current user looked up in the stores. The
// channel's guild is the stored one; a channel without a stored guild yields 0.
PermissionSet computePermissions(const PermissionSources& sources, Snowflake userId,
                                 const ChannelRecord& channel, const ComputeOptions& options = {});
// The guild-wide set in `guild` (its own roles, overlaid by the preview's).
PermissionSet computePermissions(const PermissionSources& sources, Snowflake userId,
                                 const GuildRecord& guild, const ComputeOptions& options = {});

constexpr bool hasPermissions(PermissionSet computed, PermissionSet mask) {
  return (computed & mask) == mask;
}
bool hasPermissions(const PermissionSources& sources, PermissionSet mask, Snowflake userId,
                    const ChannelRecord& channel, const ComputeOptions& options = {});
bool hasPermissions(const PermissionSources& sources, PermissionSet mask, Snowflake userId,
                    const GuildRecord& guild, const ComputeOptions& options = {});

// The member's role of the guild with the greatest position; between equal positions the one
// that ranks higher in `isRoleHigher`'s order. Nullopt without a member or a role of the guild.
std::optional<RolePermissions> getHighestRole(const GuildRecord& guild,
                                              const GuildMemberRecord* member);
std::optional<RolePermissions> getHighestRole(const PermissionSources& sources, Snowflake guildId,
                                              Snowflake userId);

// True when `userId` owns the guild; false without `role`; otherwise whether `role` ranks above
// `other` among the guild's roles sorted by position (equal positions in the guild's role order,
// which is by id). A missing `other`, or a role the guild lacks, ranks below every role.
bool isRoleHigher(const GuildRecord& guild, Snowflake userId,
                  const std::optional<RolePermissions>& role,
                  const std::optional<RolePermissions>& other);

// Role hierarchy of the current user in a guild (false without a current user or stored guild).
bool canManageRole(const PermissionSources& sources, Snowflake guildId,
                   const RolePermissions& role);
bool canManageTarget(const PermissionSources& sources, Snowflake guildId, Snowflake targetUserId);

// The OR of the named permissions as decimal text; unknown names add nothing.
std::string permissionNamesToString(std::span<const std::string_view> names);
std::string permissionNamesToString(std::span<const std::string> names);

}  // namespace PermissionUtils
}  // namespace nerix
