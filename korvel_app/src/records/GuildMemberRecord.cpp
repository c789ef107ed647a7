/*
 * Builds guild member records whose user is shared with the user cache through resolveUser, and
 * derives copies through withUpdates and withRoles. Role ids are always kept sorted and free of
 * repeats, which hasRole's binary search and the role comparison in equals rely on. getSortedRoles
 * and getColorString resolve those ids against a guild's roles to order them by position and to
 * pick a display color.
 */
#include "records/GuildMemberRecord.hpp"

#include <algorithm>

#include "constants/GuildEnumerations.hpp"
#include "records/CachedUsers.hpp"
#include "records/RecordReader.hpp"

namespace nerix {

namespace {

// Sorts the ids and drops repeats, so [9, 3, 9] becomes [3, 9].
std::vector<Snowflake> normalizedRoles(std::vector<Snowflake> roles) {
  std::sort(roles.begin(), roles.end());
  roles.erase(std::unique(roles.begin(), roles.end()), roles.end());
  return roles;
}

// Splits a packed 0xRRGGBB color into bytes: 0x336699 gives rgb(51, 102, 153).
std::string rgb(std::int32_t color) {
  return "rgb(" + std::to_string((color >> 16) & 0xFF) + ", " +
         std::to_string((color >> 8) & 0xFF) + ", " + std::to_string(color & 0xFF) + ")";
}

}  // namespace

GuildMemberRecord GuildMemberRecord::fromJson(const boost::json::value& payload, Snowflake guildId,
                                              const RecordContext& context) {
  const RecordReader reader(payload, "GuildMember");
  const auto user = reader.object("user");
  // A member without a user object goes to reader.fail before at("user") is reached.
  if (!user.hasValue()) reader.fail("user", "is required");
  GuildMemberRecord member;
  member.instanceId_ = context.instanceId;
  member.guildId_ = guildId;
  // A user already in the cache is reused as it is, so this payload's user fields do not refresh
  // it.
  member.user_ = resolveUser(reader.json().object().at("user"), context);
  member.nick_ = reader.string("nick").optional();
  member.avatar_ = reader.string("avatar").optional();
  member.banner_ = reader.string("banner").optional();
  member.accentColor_ = reader.int32("accent_color").optional();
  member.roles_ = normalizedRoles(reader.snowflakes("roles").valueOr({}));
  member.joinedAt_ = reader.time("joined_at").optional();
  member.mute_ = reader.boolean("mute").valueOr(false);
  member.deaf_ = reader.boolean("deaf").valueOr(false);
  member.communicationDisabledUntil_ = reader.time("communication_disabled_until").optional();
  member.profileFlags_ = reader.int32("profile_flags").valueOr(0);
  return member;
}

GuildMemberRecord GuildMemberRecord::withUpdates(const boost::json::value& partial,
                                                 const RecordContext& context) const {
  const RecordReader reader(partial, "GuildMember update");
  GuildMemberRecord next = *this;
  // The user is re-resolved only when the partial includes one.
  if (reader.object("user").hasValue()) {
    next.user_ = resolveUser(reader.json().object().at("user"), context);
  }
  updateValue(next.nick_, reader.string("nick"));
  updateValue(next.avatar_, reader.string("avatar"));
  updateValue(next.banner_, reader.string("banner"));
  updateValue(next.accentColor_, reader.int32("accent_color"));
  const auto roles = reader.snowflakes("roles");
  if (roles.hasValue()) next.roles_ = normalizedRoles(roles.value());
  updateValue(next.joinedAt_, reader.time("joined_at"));
  updateValue(next.mute_, reader.boolean("mute"));
  updateValue(next.deaf_, reader.boolean("deaf"));
  updateValue(next.communicationDisabledUntil_, reader.time("communication_disabled_until"));
  updateValue(next.profileFlags_, reader.int32("profile_flags"));
  return next;
}

GuildMemberRecord GuildMemberRecord::withRoles(std::vector<Snowflake> roleIds) const {
  GuildMemberRecord next = *this;
  next.roles_ = normalizedRoles(std::move(roleIds));
  return next;
}

bool GuildMemberRecord::equals(const GuildMemberRecord& other) const {
  // The same shared user counts as equal without comparing fields; otherwise the two users are
  // compared by value.
  const bool sameUser = user_ == other.user_ || user_->equals(*other.user_);
  return instanceId_ == other.instanceId_ && guildId_ == other.guildId_ && sameUser &&
         nick_ == other.nick_ && avatar_ == other.avatar_ && banner_ == other.banner_ &&
         accentColor_ == other.accentColor_ && roles_ == other.roles_ &&
         joinedAt_ == other.joinedAt_ && mute_ == other.mute_ && deaf_ == other.deaf_ &&
         communicationDisabledUntil_ == other.communicationDisabledUntil_ &&
         profileFlags_ == other.profileFlags_;
}

boost::json::object GuildMemberRecord::toJSON() const {
  boost::json::object out;
  out["user"] = user_->toJSON();
  out["nick"] = optionalToJson(nick_);
  out["avatar"] = optionalToJson(avatar_);
  out["banner"] = optionalToJson(banner_);
  out["accent_color"] = optionalToJson(accentColor_);
  out["roles"] = idsToJson(roles_);
  out["joined_at"] = timeToJson(joinedAt_);
  out["mute"] = mute_;
  out["deaf"] = deaf_;
  out["communication_disabled_until"] = timeToJson(communicationDisabledUntil_);
  out["profile_flags"] = profileFlags_;
  return out;
}

// Binary search, which works because roles_ is always normalized.
bool GuildMemberRecord::hasRole(Snowflake roleId) const {
  return std::binary_search(roles_.begin(), roles_.end(), roleId);
}

bool GuildMemberRecord::isAvatarUnset() const {
  return (profileFlags_ & GuildMemberProfileFlags::AVATAR_UNSET) != 0;
}

bool GuildMemberRecord::isBannerUnset() const {
  return (profileFlags_ & GuildMemberProfileFlags::BANNER_UNSET) != 0;
}

// False when no timeout is set; a timeout ending exactly at nowMs has already passed.
bool GuildMemberRecord::isTimedOut(std::int64_t nowMs) const {
  return communicationDisabledUntil_ && *communicationDisabledUntil_ > nowMs;
}

// Role ids the guild does not know are skipped. Roles are ordered by higher position first, then
// lower id: ids 30, 10, 20 at positions 5, 2, 5 come out as 20, 30, 10.
std::vector<GuildRoleRecordPtr> GuildMemberRecord::getSortedRoles(const GuildRecord& guild) const {
  std::vector<GuildRoleRecordPtr> roles;
  roles.reserve(roles_.size());
  for (const auto id : roles_) {
    if (auto role = guild.getRole(id)) roles.push_back(std::move(role));
  }
  std::sort(roles.begin(), roles.end(),
            [](const GuildRoleRecordPtr& a, const GuildRoleRecordPtr& b) {
              if (a->position() != b->position()) return a->position() > b->position();
              return a->id() < b->id();
            });
  return roles;
}

// The first role in that order with a nonzero color wins. Failing that, the role whose id equals
// the guild's id is tried, and nullopt means no color applies.
std::optional<std::string> GuildMemberRecord::getColorString(const GuildRecord& guild) const {
  for (const auto& role : getSortedRoles(guild)) {
    if (role->color() != 0) return rgb(role->color());
  }
  const auto everyone = guild.getRole(guild.id());
  if (everyone && everyone->color() != 0) return rgb(everyone->color());
  return std::nullopt;
}

}  // namespace nerix
