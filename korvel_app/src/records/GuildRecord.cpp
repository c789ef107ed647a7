/*
 * Builds GuildRecord values from guild payloads, gateway ready entries and partial updates, and
 * answers role, feature and limit questions about them. Scalar members all pass through
 * applyProperties, which both builders and withUpdates share. Roles are read separately by
 * readRoles and installed through setRoles, which also rebuilds the sorted id index that getRole
 * and roleOrder search. Each public change returns a modified copy, so role pointers are shared
 * between a record and the records derived from it. hasFeature and the limits built on it rely on
 * features_ being kept sorted by normalizedFeatures.
 */
#include "records/GuildRecord.hpp"

#include <algorithm>
#include <unordered_map>

#include "constants/GuildEnumerations.hpp"
#include "constants/MessageNotifications.hpp"
#include "records/RecordReader.hpp"

namespace nerix {

namespace {

// isLargeGuild compares strictly, so a guild of exactly 250 members is not large and one of 251
// is.
constexpr std::int64_t LARGE_GUILD_MEMBERS = 250;

// Sorts and removes repeats so that hasFeature can binary-search; for example ["B", "A", "B"]
// becomes ["A", "B"]. std::unique only drops adjacent repeats, which is why the sort has to come
// first.
std::vector<std::string> normalizedFeatures(std::vector<std::string> features) {
  std::sort(features.begin(), features.end());
  features.erase(std::unique(features.begin(), features.end()), features.end());
  return features;
}

// Roles arrive as a list of payloads or as a map from id to payload.
std::vector<GuildRoleRecordPtr> readRoles(const boost::json::value* roles, Snowflake guildId,
                                          const std::string& instanceId,
                                          const std::string& context) {
  std::vector<GuildRoleRecordPtr> out;
  // An absent or null roles member gives an empty list rather than an error.
  if (!roles || roles->is_null()) return out;
  const auto add = [&](const boost::json::value& role) {
    out.push_back(std::make_shared<const GuildRoleRecord>(
        GuildRoleRecord::fromJson(role, guildId, instanceId)));
  };
  // A map's keys are ignored: each role's id comes from its own payload, read by
  // GuildRoleRecord::fromJson.
  if (const auto* list = roles->if_array()) {
    for (const auto& role : *list) add(role);
  } else if (const auto* map = roles->if_object()) {
    for (const auto& entry : *map) add(entry.value());
  } else {
    // Any other JSON kind is rejected, with the caller's context and the kind found in the
    // message.
    throw JsonTypeError(context + ": member \"roles\" must be a list or map of roles, got " +
                        std::string(jsonKindName(*roles)));
  }
  return out;
}

// The member count, 0 when it is not a number.
std::int64_t memberCountOf(const RecordReader& reader, std::int64_t current) {
  const auto* value = reader.json().object().if_contains("member_count");
  // An absent or null member_count keeps the current value, so a partial update without it leaves
  // the count alone; only a present non-numeric value gives 0.
  if (!value || value->is_null()) return current;
  if (value->is_int64()) return value->get_int64();
  if (value->is_uint64()) return static_cast<std::int64_t>(value->get_uint64());
  // A fractional count is truncated toward zero, e.g. 300.7 gives 300.
  if (value->is_double()) return static_cast<std::int64_t>(value->get_double());
  return 0;
}

}  // namespace

// Both builders and withUpdates use this, so every scalar is read the same way whether the record
// is new or being updated. building is true only from fromJson, and only then is joined_at read
// here; updates never change joinedAt_, and fromGuildReadyData takes it from the top level
// instead.
void GuildRecord::applyProperties(const RecordReader& reader, bool building) {
  // *value* members: a present, non-null value replaces.
  updateValue(name_, reader.string("name"));
  updateValue(icon_, reader.string("icon"));
  updateValue(banner_, reader.string("banner"));
  updateValue(bannerWidth_, reader.int32("banner_width"));
  updateValue(bannerHeight_, reader.int32("banner_height"));
  updateValue(splash_, reader.string("splash"));
  updateValue(splashWidth_, reader.int32("splash_width"));
  updateValue(splashHeight_, reader.int32("splash_height"));
  updateValue(splashCardAlignment_, reader.int32("splash_card_alignment"));
  updateValue(embedSplash_, reader.string("embed_splash"));
  updateValue(embedSplashWidth_, reader.int32("embed_splash_width"));
  updateValue(embedSplashHeight_, reader.int32("embed_splash_height"));
  // features is replaced wholesale when present, never merged, and is always stored normalized.
  const auto features = reader.strings("features");
  if (features.hasValue()) features_ = normalizedFeatures(features.value());
  updateValue(vanityURLCode_, reader.string("vanity_url_code"));
  updateValue(ownerId_, reader.snowflake("owner_id"));
  updateValue(systemChannelId_, reader.snowflake("system_channel_id"));
  updateValue(systemChannelFlags_, reader.int32("system_channel_flags"));
  updateValue(rulesChannelId_, reader.snowflake("rules_channel_id"));
  updateValue(afkChannelId_, reader.snowflake("afk_channel_id"));
  updateValue(afkTimeout_, reader.int32("afk_timeout"));
  updateValue(verificationLevel_, reader.int32("verification_level"));
  updateValue(mfaLevel_, reader.int32("mfa_level"));
  updateValue(nsfwLevel_, reader.int32("nsfw_level"));
  updateValue(explicitContentFilter_, reader.int32("explicit_content_filter"));
  updateValue(defaultMessageNotifications_, reader.int32("default_message_notifications"));
  updateValue(disabledOperations_, reader.int32("disabled_operations"));
  updateKey(messageHistoryCutoff_, reader.string("message_history_cutoff"));
  updateValue(unavailable_, reader.boolean("unavailable"));
  memberCount_ = memberCountOf(reader, memberCount_);
  if (building) joinedAt_ = reader.string("joined_at").optional();
}

GuildRecord GuildRecord::fromJson(const boost::json::value& payload, std::string instanceId) {
  // "Guild" is the reader's context, which readRoles also uses as the prefix of its error message.
  const RecordReader reader(payload, "Guild");
  GuildRecord guild;
  guild.instanceId_ = std::move(instanceId);
  // The id is required; every other member keeps the default declared in the header when absent.
  guild.id_ = reader.requireSnowflake("id");
  guild.applyProperties(reader, true);
  // Roles are installed after the id is read because each role stores the guild id as its guildId.
  guild.setRoles(readRoles(reader.json().object().if_contains("roles"), guild.id_,
                           guild.instanceId_, reader.context()));
  return guild;
}

GuildRecord GuildRecord::fromGuildReadyData(const boost::json::value& readyData,
                                            std::string instanceId) {
  const RecordReader top(readyData, "GuildReadyData");
  const auto properties = top.object("properties");
  // Without properties, the entry must say unavailable: true; otherwise fail reports properties as
  // required.
  if (!properties.hasValue()) {
    // An unavailable guild arrives as just its id and the flag.
    if (!top.boolean("unavailable").valueOr(false)) top.fail("properties", "is required");
    // This record keeps only instanceId, id and the unavailable flag; everything else, roles and
    // features included, stays at its default, so hasFeature is false and memberCount is 0.
    GuildRecord guild;
    guild.instanceId_ = std::move(instanceId);
    guild.id_ = top.requireSnowflake("id");
    guild.unavailable_ = true;
    return guild;
  }
  const RecordReader reader(*properties.value(), "GuildReadyData.properties");
  GuildRecord guild;
  guild.instanceId_ = std::move(instanceId);
  // properties may carry its own id; the top-level id is used only when it does not.
  guild.id_ = reader.has("id") ? reader.requireSnowflake("id") : top.requireSnowflake("id");
  // building is false so that joined_at is not read from properties; the top-level value is taken
  // on the next line.
  guild.applyProperties(reader, false);
  guild.joinedAt_ = top.string("joined_at").optional();
  // The top-level unavailable overrides any value properties gave, and is false when absent.
  guild.unavailable_ = top.boolean("unavailable").valueOr(false);
  // A top-level member_count overrides the one from properties; when absent, the properties value
  // stays.
  guild.memberCount_ = memberCountOf(top, guild.memberCount_);
  // Roles come only from the top level; a roles member inside properties is not read.
  guild.setRoles(readRoles(top.json().object().if_contains("roles"), guild.id_, guild.instanceId_,
                           top.context()));
  return guild;
}

GuildRecord GuildRecord::withUpdates(const boost::json::value& partial) const {
  const RecordReader reader(partial, "Guild update");
  // The copy keeps roles, id, instanceId and joinedAt_, since applyProperties does not touch them
  // when building is false.
  GuildRecord next = *this;
  next.applyProperties(reader, false);
  return next;
}

bool GuildRecord::equals(const GuildRecord& other) const {
  // Roles are compared element by element in order, so the same roles in another order are
  // unequal, and the four-iterator std::equal makes lists of different length unequal. roleIndex_
  // is not compared because setRoles derives it from roles_.
  const auto sameRoles = std::equal(
      roles_.begin(), roles_.end(), other.roles_.begin(), other.roles_.end(),
      [](const GuildRoleRecordPtr& a, const GuildRoleRecordPtr& b) { return a->equals(*b); });
  return instanceId_ == other.instanceId_ && id_ == other.id_ && name_ == other.name_ &&
         icon_ == other.icon_ && banner_ == other.banner_ && bannerWidth_ == other.bannerWidth_ &&
         bannerHeight_ == other.bannerHeight_ && splash_ == other.splash_ &&
         splashWidth_ == other.splashWidth_ && splashHeight_ == other.splashHeight_ &&
         splashCardAlignment_ == other.splashCardAlignment_ && embedSplash_ == other.embedSplash_ &&
         embedSplashWidth_ == other.embedSplashWidth_ &&
         embedSplashHeight_ == other.embedSplashHeight_ && features_ == other.features_ &&
         vanityURLCode_ == other.vanityURLCode_ && ownerId_ == other.ownerId_ &&
         systemChannelId_ == other.systemChannelId_ &&
         systemChannelFlags_ == other.systemChannelFlags_ &&
         rulesChannelId_ == other.rulesChannelId_ && afkChannelId_ == other.afkChannelId_ &&
         afkTimeout_ == other.afkTimeout_ && sameRoles &&
         verificationLevel_ == other.verificationLevel_ && mfaLevel_ == other.mfaLevel_ &&
         nsfwLevel_ == other.nsfwLevel_ && explicitContentFilter_ == other.explicitContentFilter_ &&
         defaultMessageNotifications_ == other.defaultMessageNotifications_ &&
         disabledOperations_ == other.disabledOperations_ && joinedAt_ == other.joinedAt_ &&
         messageHistoryCutoff_ == other.messageHistoryCutoff_ &&
         unavailable_ == other.unavailable_ && memberCount_ == other.memberCount_;
}

boost::json::object GuildRecord::toJSON() const {
  // instanceId is not part of the output.
  boost::json::object out;
  out["id"] = id_.toString();
  out["name"] = name_;
  out["icon"] = optionalToJson(icon_);
  out["banner"] = optionalToJson(banner_);
  out["banner_width"] = optionalToJson(bannerWidth_);
  out["banner_height"] = optionalToJson(bannerHeight_);
  out["splash"] = optionalToJson(splash_);
  out["splash_width"] = optionalToJson(splashWidth_);
  out["splash_height"] = optionalToJson(splashHeight_);
  out["splash_card_alignment"] = splashCardAlignment_;
  out["embed_splash"] = optionalToJson(embedSplash_);
  out["embed_splash_width"] = optionalToJson(embedSplashWidth_);
  out["embed_splash_height"] = optionalToJson(embedSplashHeight_);
  out["features"] = stringsToJson(features_);
  out["vanity_url_code"] = optionalToJson(vanityURLCode_);
  out["owner_id"] = idToJson(ownerId_);
  out["system_channel_id"] = idToJson(systemChannelId_);
  out["system_channel_flags"] = systemChannelFlags_;
  out["rules_channel_id"] = idToJson(rulesChannelId_);
  out["afk_channel_id"] = idToJson(afkChannelId_);
  out["afk_timeout"] = afkTimeout_;
  // Roles are written as a map keyed by id string, a shape that readRoles accepts when the output
  // is read back by fromJson.
  boost::json::object roles;
  for (const auto& role : roles_) roles[role->id().toString()] = role->toJSON();
  out["roles"] = std::move(roles);
  out["verification_level"] = verificationLevel_;
  out["mfa_level"] = mfaLevel_;
  out["nsfw_level"] = nsfwLevel_;
  out["explicit_content_filter"] = explicitContentFilter_;
  out["default_message_notifications"] = defaultMessageNotifications_;
  out["disabled_operations"] = disabledOperations_;
  out["joined_at"] = optionalToJson(joinedAt_);
  out["message_history_cutoff"] = optionalToJson(messageHistoryCutoff_);
  out["unavailable"] = unavailable_;
  out["member_count"] = memberCount_;
  return out;
}

std::optional<std::size_t> GuildRecord::roleOrder(Snowflake roleId) const {
  // roleIndex_ is sorted by id, so lower_bound finds the first entry not below roleId; the check
  // below rejects a different id or the end. Ids in the index are unique because setRoles merges
  // repeats.
  const auto it = std::lower_bound(roleIndex_.begin(), roleIndex_.end(), roleId,
                                   [](const std::pair<Snowflake, std::size_t>& entry,
                                      Snowflake id) { return entry.first < id; });
  if (it == roleIndex_.end() || it->first != roleId) return std::nullopt;
  return it->second;
}

GuildRoleRecordPtr GuildRecord::getRole(Snowflake roleId) const {
  const auto order = roleOrder(roleId);
  // Returns nullptr, not an error, for a role the guild does not have.
  return order ? roles_[*order] : nullptr;
}

void GuildRecord::setRoles(std::vector<GuildRoleRecordPtr> roles) {
  // A role listed twice keeps its first place and its last payload, as a map keyed by id would.
  roles_.clear();
  roleIndex_.clear();
  roles_.reserve(roles.size());
  // seen maps each id to its slot in roles_, so a repeat overwrites that slot in place. Example:
  // [A(v1), B, A(v2)] gives roles_ [A(v2), B].
  std::unordered_map<Snowflake, std::size_t> seen;
  for (auto& role : roles) {
    // Null pointers are dropped, so roles_ never holds null, and equals, toJSON and the index can
    // dereference every entry.
    if (!role) continue;
    const auto [entry, added] = seen.try_emplace(role->id(), roles_.size());
    if (added) {
      roles_.push_back(std::move(role));
    } else {
      roles_[entry->second] = std::move(role);
    }
  }
  // The index is rebuilt from scratch after merging so that its indices match the final roles_.
  // Sorting the pairs orders them by id first, and ids are unique at this point.
  roleIndex_.reserve(roles_.size());
  for (std::size_t i = 0; i < roles_.size(); ++i) roleIndex_.emplace_back(roles_[i]->id(), i);
  std::sort(roleIndex_.begin(), roleIndex_.end());
}

GuildRecord GuildRecord::withRoles(std::vector<GuildRoleRecordPtr> roles) const {
  GuildRecord next = *this;
  next.setRoles(std::move(roles));
  return next;
}

GuildRecord GuildRecord::addRole(GuildRoleRecordPtr role) const {
  // A null role leaves the record unchanged.
  if (!role) return *this;
  auto roles = roles_;
  // A known role keeps its place; a new one comes last.
  roles.push_back(std::move(role));
  // setRoles' merge does the replacing: a pushed role with a known id overwrites the earlier slot,
  // and the appended duplicate is dropped.
  return withRoles(std::move(roles));
}

GuildRecord GuildRecord::removeRole(Snowflake roleId) const {
  auto roles = roles_;
  // Removes every entry with this id; an unknown id still yields a new record equal to this one.
  std::erase_if(roles, [&](const GuildRoleRecordPtr& r) { return r->id() == roleId; });
  return withRoles(std::move(roles));
}

GuildRecord GuildRecord::updateRole(GuildRoleRecordPtr role) const {
  // getRole limits this to known ids, so addRole's merge replaces the role in its existing place
  // rather than appending it.
  if (!role || !getRole(role->id())) return *this;
  return addRole(std::move(role));
}

bool GuildRecord::hasFeature(std::string_view feature) const {
  // binary_search needs features_ sorted, which normalizedFeatures ensures; string_view ordering
  // matches the std::string ordering used by std::sort.
  return std::binary_search(features_.begin(), features_.end(), feature,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

bool GuildRecord::isOwner(std::optional<Snowflake> userId) const {
  // False when either id is missing, so a guild without a known owner has no owner.
  return userId && ownerId_ && *userId == *ownerId_;
}

// Returns 250 with the more feature, UNLIMITED (-1) with the unlimited one, and 50 otherwise;
// callers comparing a count against the result must check for UNLIMITED first.
std::int32_t GuildRecord::slots(std::string_view more, std::string_view unlimited) const {
  // MORE wins over UNLIMITED when a guild has both.
  if (hasFeature(more)) return 250;
  if (hasFeature(unlimited)) return UNLIMITED;
  return 50;
}

std::int32_t GuildRecord::maxStaticEmojis() const {
  return slots(GuildFeatures::MORE_EMOJI, GuildFeatures::UNLIMITED_EMOJI);
}

std::int32_t GuildRecord::maxAnimatedEmojis() const {
  // Animated emojis share the static emoji limit.
  return maxStaticEmojis();
}

std::int32_t GuildRecord::maxStickers() const {
  return slots(GuildFeatures::MORE_STICKERS, GuildFeatures::UNLIMITED_STICKERS);
}

bool GuildRecord::isLargeGuild() const {
  // Either feature marks a guild as large regardless of memberCount_.
  return hasFeature(GuildFeatures::LARGE_GUILD_OVERRIDE) ||
         hasFeature(GuildFeatures::VERY_LARGE_GUILD) || memberCount_ > LARGE_GUILD_MEMBERS;
}

std::int32_t GuildRecord::effectiveMessageNotifications() const {
  // A negative count returns the stored default straight away, even when a large-guild feature is
  // set.
  if (memberCount_ < 0) return defaultMessageNotifications_;
  // Large guilds are forced to ONLY_MENTIONS whatever their stored default.
  return isLargeGuild() ? MessageNotifications::ONLY_MENTIONS : defaultMessageNotifications_;
}

bool GuildRecord::isNotificationOverrideActive() const {
  // True only when the stored default is ALL_MESSAGES and isLargeGuild holds.
  return isLargeGuild() && defaultMessageNotifications_ == MessageNotifications::ALL_MESSAGES;
}

}  // namespace nerix
