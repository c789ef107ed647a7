/*
 * Builds a user's profile from a payload, optionally scoped to a guild, derives updated copies and
 * merges the user-wide and guild-member fields into one effective view. Both profile halves are
 * read by readFields. The three lists are held as shared frozen arrays. fromJson, withUpdates and
 * toJSON use the same keys, and toJSON writes absent values as null.
 */
#include "records/ProfileRecord.hpp"

#include "constants/GuildEnumerations.hpp"
#include "records/RecordReader.hpp"

namespace nerix {

namespace {

// Every field is optional, so a key missing from the payload stays empty, which lets
// getEffectiveProfile fall back to the user profile for it.
ProfileFields readFields(const boost::json::object& object, const std::string& context) {
  const RecordReader reader(object, context);
  ProfileFields fields;
  fields.bio = reader.string("bio").optional();
  fields.banner = reader.string("banner").optional();
  fields.bannerColor = reader.int32("banner_color").optional();
  fields.pronouns = reader.string("pronouns").optional();
  fields.accentColor = reader.int32("accent_color").optional();
  return fields;
}

// Every key is written, absent ones through optionalToJson, so the output always has all five.
boost::json::object fieldsToJson(const ProfileFields& fields) {
  boost::json::object out;
  out["bio"] = optionalToJson(fields.bio);
  out["banner"] = optionalToJson(fields.banner);
  out["banner_color"] = optionalToJson(fields.bannerColor);
  out["pronouns"] = optionalToJson(fields.pronouns);
  out["accent_color"] = optionalToJson(fields.accentColor);
  return out;
}

std::shared_ptr<const boost::json::array> frozen(
    const RecordReader& reader, std::string_view key,
    std::shared_ptr<const boost::json::array> current) {
  const auto field = reader.frozenArray(key);
  // Example: an absent key returns `current` unchanged, an array returns a new frozen list, and a
  // present null returns nullptr, which clears the list.
  return field.isAbsent() ? std::move(current) : field.optional().value_or(nullptr);
}

boost::json::value listToJson(const std::shared_ptr<const boost::json::array>& list) {
  // A null list is written as JSON null, not as [].
  if (!list) return nullptr;
  return *list;
}

bool sameList(const std::shared_ptr<const boost::json::array>& a,
              const std::shared_ptr<const boost::json::array>& b) {
  // Null and an empty array count as different here. Two present lists are equal when they share a
  // pointer or hold equal contents.
  return a == b || (a && b && *a == *b);
}

}  // namespace

ProfileRecord ProfileRecord::fromJson(const boost::json::value& payload,
                                      std::optional<Snowflake> guildId, std::string instanceId) {
  const RecordReader reader(payload, "Profile");
  ProfileRecord profile;
  profile.instanceId_ = std::move(instanceId);
  // The guild id comes from the caller and is never read from the payload.
  profile.guildId_ = guildId;
  const auto user = reader.object("user");
  // When the nested user object is present, its id is required; otherwise a top-level user_id is
  // required.
  if (user.hasValue()) {
    profile.userId_ = RecordReader(*user.value(), "Profile.user").requireSnowflake("id");
  } else {
    profile.userId_ = reader.requireSnowflake("user_id");
  }
  const auto userProfile = reader.object("user_profile");
  if (userProfile.hasValue()) {
    profile.userProfile_ = readFields(*userProfile.value(), "Profile.user_profile");
  }
  const auto memberProfile = reader.object("guild_member_profile");
  if (memberProfile.hasValue()) {
    profile.guildMemberProfile_ =
        readFields(*memberProfile.value(), "Profile.guild_member_profile");
  }
  profile.timezoneOffset_ = reader.int32("timezone_offset").optional();
  // Starting from nullptr, a missing list key stays null.
  profile.mutualFriends_ = frozen(reader, "mutual_friends", nullptr);
  profile.mutualGuilds_ = frozen(reader, "mutual_guilds", nullptr);
  profile.connectedAccounts_ = frozen(reader, "connected_accounts", nullptr);
  return profile;
}

ProfileRecord ProfileRecord::withUpdates(const boost::json::value& partial) const {
  const RecordReader reader(partial, "Profile update");
  // The user id, guild id and instance id carry over from this record.
  ProfileRecord next = *this;
  const auto userProfile = reader.object("user_profile");
  if (userProfile.hasValue()) {
    // A user_profile object replaces all five fields at once, so a field missing from it becomes
    // empty instead of keeping its old value. A null leaves the user profile unchanged.
    next.userProfile_ = readFields(*userProfile.value(), "Profile update.user_profile");
  }
  const auto memberProfile = reader.object("guild_member_profile");
  if (memberProfile.hasValue()) {
    next.guildMemberProfile_ =
        readFields(*memberProfile.value(), "Profile update.guild_member_profile");
  } else if (memberProfile.isNull()) {
    next.guildMemberProfile_.reset();
  }
  updateKey(next.timezoneOffset_, reader.int32("timezone_offset"));
  // Passing the current pointer means an absent key keeps the existing list.
  next.mutualFriends_ = frozen(reader, "mutual_friends", mutualFriends_);
  next.mutualGuilds_ = frozen(reader, "mutual_guilds", mutualGuilds_);
  next.connectedAccounts_ = frozen(reader, "connected_accounts", connectedAccounts_);
  return next;
}

ProfileRecord ProfileRecord::withGuildId(std::optional<Snowflake> guildId) const {
  ProfileRecord next = *this;
  next.guildId_ = guildId;
  return next;
}

bool ProfileRecord::equals(const ProfileRecord& other) const {
  return instanceId_ == other.instanceId_ && userId_ == other.userId_ &&
         guildId_ == other.guildId_ && userProfile_ == other.userProfile_ &&
         guildMemberProfile_ == other.guildMemberProfile_ &&
         timezoneOffset_ == other.timezoneOffset_ &&
         sameList(mutualFriends_, other.mutualFriends_) &&
         sameList(mutualGuilds_, other.mutualGuilds_) &&
         sameList(connectedAccounts_, other.connectedAccounts_);
}

boost::json::object ProfileRecord::toJSON() const {
  boost::json::object out;
  out["user_id"] = userId_.toString();
  // The instance id is not written.
  out["guild_id"] = idToJson(guildId_);
  out["user_profile"] = fieldsToJson(userProfile_);
  out["guild_member_profile"] =
      guildMemberProfile_ ? boost::json::value(fieldsToJson(*guildMemberProfile_)) : nullptr;
  out["timezone_offset"] = optionalToJson(timezoneOffset_);
  out["mutual_friends"] = listToJson(mutualFriends_);
  out["mutual_guilds"] = listToJson(mutualGuilds_);
  out["connected_accounts"] = listToJson(connectedAccounts_);
  return out;
}

ProfileFields ProfileRecord::getEffectiveProfile(std::int32_t memberProfileFlags) const {
  // Without a guild-member profile the flags are ignored and the user profile is returned as it
  // is.
  if (!guildMemberProfile_) return userProfile_;
  const auto& member = *guildMemberProfile_;
  const bool bannerUnset = (memberProfileFlags & GuildMemberProfileFlags::BANNER_UNSET) != 0;
  ProfileFields effective;
  // Each member field wins when set, otherwise the user field is used. For example, an empty
  // member bio with a set user bio gives the user bio.
  effective.bio = member.bio ? member.bio : userProfile_.bio;
  effective.pronouns = member.pronouns ? member.pronouns : userProfile_.pronouns;
  effective.accentColor = member.accentColor ? member.accentColor : userProfile_.accentColor;
  // With BANNER_UNSET in memberProfileFlags, banner and bannerColor stay empty even when the user
  // profile has them.
  if (!bannerUnset) {
    effective.banner = member.banner ? member.banner : userProfile_.banner;
    effective.bannerColor = member.bannerColor ? member.bannerColor : userProfile_.bannerColor;
  }
  return effective;
}

}  // namespace nerix
