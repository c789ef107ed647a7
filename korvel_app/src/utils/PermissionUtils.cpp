/*
 * Computes a user's permission bits in a guild or channel and ranks roles for hierarchy checks.
 * GuildPermissionBase builds the base set once per guild and user: all bits for the owner or an
 * administrator, else @everyone's bits ORed with each member role's, with an optional preview
 * overlaying roles. channelPermissions and withOverwrites then layer the @everyone, combined role
 * and member overwrites on top, and the two-factor rule masks elevated bits out last. The
 * store-based overloads only look records up and forward to computePermissions on
 * PermissionInputs. The hierarchy helpers compare roles by position and then guild role order,
 * except canManageTarget, which compares positions alone.
 */
#include "utils/PermissionUtils.hpp"

#include <algorithm>
#include <tuple>

#include "constants/GuildEnumerations.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/UserStore.hpp"

namespace nerix::PermissionUtils {

namespace {

std::optional<RolePermissions> findRole(const GuildRecord& guild, const PermissionPreview* preview,
                                        Snowflake id) {
  // Preview roles are searched first so an unsaved edit shadows the stored role with the same id;
  // a preview role the guild lacks is still found.
  if (preview) {
    for (const auto& role : preview->roles) {
      if (role.id == id) return role;
    }
  }
  if (const auto role = guild.getRole(id)) {
    return RolePermissions{role->id(), role->permissions(), role->position()};
  }
  return std::nullopt;
}

bool hasTwoFactor(const UserRecord& user) {
  const auto* fields = user.privateFields();
  // A user without private fields, or with mfaEnabled unset, counts as having no two-factor.
  return fields && fields->mfaEnabled.hasValue() && fields->mfaEnabled.value();
}

PermissionSet applyOverwrite(PermissionSet set, PermissionSet allow, PermissionSet deny) {
  // Deny is cleared before allow is set, so a bit in both ends up allowed. Example: set 0b0110,
  // allow 0b0001, deny 0b0100 gives 0b0010 | 0b0001 = 0b0011.
  return (set & ~deny) | allow;
}

// Position first, then the guild's own role order: the order role hierarchy ranks by. A role the
// guild does not list (a preview's new role) comes after the guild's roles.
auto rankOf(const GuildRecord& guild, const RolePermissions& role) {
  // Tuples compare element by element, so the order only breaks ties between equal positions.
  return std::make_tuple(role.position, guild.roleOrder(role.id).value_or(guild.roles().size()));
}

template <typename Names>
std::string namesToString(const Names& names) {
  PermissionSet set = 0;
  // Each name is matched against the whole table; an unknown name adds nothing and a repeated one
  // changes nothing, since OR is idempotent. Example: two names with values 1 and 4 give "5".
  for (const auto& name : names) {
    for (const auto& info : Permissions::PERMISSION_TABLE) {
      if (info.name == name) set |= info.value;
    }
  }
  return std::to_string(set);
}

}  // namespace

GuildPermissionBase::GuildPermissionBase(const PermissionInputs& inputs,
                                         const ComputeOptions& options)
    : guildId_(inputs.guild ? inputs.guild->id() : Snowflake()),
      userId_(inputs.userId),
      member_(inputs.member),
      preview_(options.preview) {
  const GuildRecord* guild = inputs.guild;
  if (!guild) {
    // Without a guild nothing is granted, whatever a channel says.
    overwritesApply_ = false;
    return;
  }
  // The owner gets every bit and skips overwrites.
  if (guild->isOwner(userId_)) {
    base_ = Permissions::ALL_PERMISSIONS;
    overwritesApply_ = false;
  } else {
    // The @everyone role shares the guild's id; DEFAULT_PERMISSIONS is used when neither the
    // preview nor the guild has it.
    const auto everyone = findRole(*guild, preview_, guildId_);
    base_ = everyone ? everyone->permissions : Permissions::DEFAULT_PERMISSIONS;
    if (member_) {
      // Role ids the preview and guild do not know add nothing.
      for (const auto roleId : member_->roles()) {
        if (const auto role = findRole(*guild, preview_, roleId)) base_ |= role->permissions;
      }
    }
    // Checked after all roles are ORed, so ADMINISTRATOR from any single role lifts the set to
    // everything.
    if (Permissions::has(base_, Permissions::ADMINISTRATOR)) {
      base_ = Permissions::ALL_PERMISSIONS;
      overwritesApply_ = false;
    }
  }
  // Owners too lose the elevated permissions until they turn two-factor authentication on; only
  // the current user's own set is reduced, never the set computed for someone else.
  const UserRecord* me = inputs.currentUser;
  // With no signed-in user nothing is withheld.
  if (options.checkElevated && guild->mfaLevel() == GuildMfaLevels::ELEVATED && me &&
      me->id() == userId_ && !hasTwoFactor(*me)) {
    withheld_ = Permissions::ELEVATED_PERMISSIONS;
  }
}

PermissionSet GuildPermissionBase::withOverwrites(
    std::span<const PermissionOverwrite> overwrites) const {
  // Owner, administrator and guildless bases ignore overwrites but still lose the withheld bits
  // through guildPermissions.
  if (!overwritesApply_ || overwrites.empty()) return guildPermissions();
  const PermissionOverwrite* everyone = nullptr;
  const PermissionOverwrite* own = nullptr;
  PermissionSet roleAllow = 0;
  PermissionSet roleDeny = 0;
  // One pass sorts the overwrites; a later duplicate id replaces an earlier @everyone or own
  // overwrite, while role overwrites accumulate.
  for (const auto& overwrite : overwrites) {
    const Snowflake id = overwrite.id();
    if (id == guildId_) {
      everyone = &overwrite;
    } else if (member_) {
      if (id == userId_) {
        own = &overwrite;
      } else if (member_->hasRole(id)) {
        roleAllow |= overwrite.allow();
        roleDeny |= overwrite.deny();
      }
    }
  }
  PermissionSet set = base_;
  // Order matters: @everyone, then roles, then the member's own, each able to undo the one before.
  // Example: @everyone denies a bit, a role allows it, the member's overwrite denies it: the
  // result lacks it.
  if (everyone) set = applyOverwrite(set, everyone->allow(), everyone->deny());
  if (member_) {
    // The roles' overwrites act as one: an allow of one role wins over a deny of another.
    set = applyOverwrite(set, roleAllow, roleDeny);
    if (own) set = applyOverwrite(set, own->allow(), own->deny());
  }
  // Withheld bits are removed last so no overwrite can grant them back.
  return set & ~withheld_;
}

PermissionSet GuildPermissionBase::channelPermissions(const ChannelRecord& channel) const {
  const auto& overwrites = channel.permissionOverwrites();
  // Without preview overwrites the channel's overwrites are used directly, with no copy.
  if (!preview_ || preview_->overwrites.empty()) return withOverwrites(overwrites);
  std::vector<PermissionOverwrite> merged;
  merged.reserve(overwrites.size() + preview_->overwrites.size());
  const auto& edits = preview_->overwrites;
  for (const auto& overwrite : overwrites) {
    // A channel overwrite whose id was edited is dropped; the edit is appended below in its place.
    const bool replaced = std::any_of(edits.begin(), edits.end(), [&](const auto& edited) {
      return edited.id() == overwrite.id();
    });
    if (!replaced) merged.push_back(overwrite);
  }
  merged.insert(merged.end(), edits.begin(), edits.end());
  return withOverwrites(merged);
}

PermissionSet computePermissions(const PermissionInputs& inputs, const ComputeOptions& options) {
  // Private channels and unknown guilds give the empty set before any base is built.
  if (!inputs.guild) return 0;
  const GuildPermissionBase base(inputs, options);
  if (inputs.channel) return base.channelPermissions(*inputs.channel);
  // A guild context has no overwrites of its own; a preview may still bring some.
  if (options.preview && !options.preview->overwrites.empty()) {
    return base.withOverwrites(options.preview->overwrites);
  }
  return base.guildPermissions();
}

PermissionSet computePermissions(const PermissionSources& sources, Snowflake userId,
                                 const ChannelRecord& channel, const ComputeOptions& options) {
  const auto guildId = channel.guildId();
  if (!guildId) return 0;
  const auto guild = sources.guilds.getGuild(*guildId);
  if (!guild) return 0;
  // member and me are locals; inputs only borrows their pointers, which stay valid for the
  // forwarded call.
  const auto member = sources.members.getMember(*guildId, userId);
  const auto me = sources.users.getCurrentUser();
  PermissionInputs inputs;
  inputs.userId = userId;
  inputs.guild = guild.get();
  inputs.member = member.get();
  inputs.channel = &channel;
  inputs.currentUser = me.get();
  return computePermissions(inputs, options);
}

PermissionSet computePermissions(const PermissionSources& sources, Snowflake userId,
                                 const GuildRecord& guild, const ComputeOptions& options) {
  const auto member = sources.members.getMember(guild.id(), userId);
  const auto me = sources.users.getCurrentUser();
  PermissionInputs inputs;
  inputs.userId = userId;
  inputs.guild = &guild;
  inputs.member = member.get();
  inputs.currentUser = me.get();
  return computePermissions(inputs, options);
}

bool hasPermissions(const PermissionSources& sources, PermissionSet mask, Snowflake userId,
                    const ChannelRecord& channel, const ComputeOptions& options) {
  // Every bit of mask must be present; a mask of 0 is always satisfied.
  return hasPermissions(computePermissions(sources, userId, channel, options), mask);
}

bool hasPermissions(const PermissionSources& sources, PermissionSet mask, Snowflake userId,
                    const GuildRecord& guild, const ComputeOptions& options) {
  return hasPermissions(computePermissions(sources, userId, guild, options), mask);
}

std::optional<RolePermissions> getHighestRole(const GuildRecord& guild,
                                              const GuildMemberRecord* member) {
  if (!member) return std::nullopt;
  std::optional<RolePermissions> highest;
  for (const auto roleId : member->roles()) {
    // Previews are ignored here; unknown role ids are skipped, and between equal positions the
    // role with the higher order index wins.
    const auto role = findRole(guild, nullptr, roleId);
    if (role && (!highest || rankOf(guild, *role) > rankOf(guild, *highest))) highest = role;
  }
  return highest;
}

std::optional<RolePermissions> getHighestRole(const PermissionSources& sources, Snowflake guildId,
                                              Snowflake userId) {
  const auto guild = sources.guilds.getGuild(guildId);
  if (!guild) return std::nullopt;
  const auto member = sources.members.getMember(guildId, userId);
  return getHighestRole(*guild, member.get());
}

bool isRoleHigher(const GuildRecord& guild, Snowflake userId,
                  const std::optional<RolePermissions>& role,
                  const std::optional<RolePermissions>& other) {
  // The owner outranks everything, even with no role.
  if (guild.isOwner(userId)) return true;
  if (!role) return false;
  // Ranks come from the guild's own roles, not from the positions the caller passed.
  const auto stored = findRole(guild, nullptr, role->id);
  if (!stored) return false;
  const auto storedOther = other ? findRole(guild, nullptr, other->id) : std::nullopt;
  if (!storedOther) return true;
  // Example: two roles at position 3 fall to the guild's order; position 5 beats position 3
  // whatever the order.
  return rankOf(guild, *stored) > rankOf(guild, *storedOther);
}

bool canManageRole(const PermissionSources& sources, Snowflake guildId,
                   const RolePermissions& role) {
  const auto guild = sources.guilds.getGuild(guildId);
  const auto me = sources.users.currentUserId();
  if (!guild || !me) return false;
  // The owner manages every role without holding one.
  if (guild->isOwner(*me)) return true;
  const auto mine = getHighestRole(*guild, sources.members.getMember(guildId, *me).get());
  if (!mine) return false;
  // isRoleHigher re-reads the role from the guild, so its stored position counts, and a role the
  // guild does not store counts as manageable.
  return isRoleHigher(*guild, *me, mine, role);
}

bool canManageTarget(const PermissionSources& sources, Snowflake guildId, Snowflake targetUserId) {
  const auto guild = sources.guilds.getGuild(guildId);
  const auto me = sources.users.currentUserId();
  if (!guild || !me) return false;
  if (guild->isOwner(*me)) return true;
  // Nobody but the owner manages the owner.
  if (guild->isOwner(targetUserId)) return false;
  const auto mine = getHighestRole(*guild, sources.members.getMember(guildId, *me).get());
  if (!mine) return false;
  const auto theirs =
      getHighestRole(*guild, sources.members.getMember(guildId, targetUserId).get());
  // A target without roles is outranked by any role.
  if (!theirs) return true;
  // Strictly higher: equal positions never manage one another.
  return mine->position > theirs->position;
}

std::string permissionNamesToString(std::span<const std::string_view> names) {
  return namesToString(names);
}

std::string permissionNamesToString(std::span<const std::string> names) {
  return namesToString(names);
}

}  // namespace nerix::PermissionUtils
