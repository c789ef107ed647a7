/*
 * Turns channel payloads into ChannelRecord values and derives new ones from them. fromJson builds
 * a record, withUpdates and withOverwrite copy one and change parts of it, and toJSON writes it
 * back out. Overwrites and nicks are kept sorted by id so lookups can binary search them.
 * Recipients are stored as ids, while their users go into the user cache through storeUser and are
 * looked up there again by toJSON.
 */
#include "records/ChannelRecord.hpp"

#include <algorithm>

#include "constants/ChannelTypes.hpp"
#include "records/CachedUsers.hpp"
#include "records/RecordReader.hpp"
#include "records/UserCache.hpp"
#include "records/UserRecord.hpp"

namespace nerix {

namespace {

// Sorted by id so getOverwrite and withOverwrite can use lower_bound. stable_sort keeps equal ids
// in listed order, so unique keeps the first of each: ids 7, 3, 7 become 3 and the first 7. An
// absent field gives an empty list.
std::vector<PermissionOverwrite> readOverwrites(const RecordReader& reader) {
  const auto field = reader.array("permission_overwrites");
  std::vector<PermissionOverwrite> out;
  if (!field.hasValue()) return out;
  out.reserve(field.value()->size());
  for (const auto& item : *field.value()) out.push_back(PermissionOverwrite::fromJson(item));
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.id() < b.id(); });
  // One overwrite per id: the first one listed counts.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const auto& a, const auto& b) { return a.id() == b.id(); }),
            out.end());
  return out;
}

// Returns pairs sorted by id, the order getNick's binary search needs. A key that does not parse
// as an id, or a value that is not a string, goes to reader.fail.
std::vector<std::pair<Snowflake, std::string>> readNicks(const RecordReader& reader) {
  std::vector<std::pair<Snowflake, std::string>> out;
  const auto field = reader.object("nicks");
  if (!field.hasValue()) return out;
  for (const auto& entry : *field.value()) {
    const auto id = Snowflake::parse(entry.key());
    if (!id || !entry.value().is_string()) {
      reader.fail("nicks", "must map user ids to nicknames");
    }
    out.emplace_back(*id, std::string(entry.value().get_string()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Held through a shared pointer, so record copies made by withUpdates and withOverwrite share one
// JSON value. Null when the field is absent.
std::shared_ptr<const boost::json::value> readEmoji(const RecordReader& reader) {
  const auto field = reader.object("default_reaction_emoji");
  if (!field.hasValue()) return nullptr;
  return std::make_shared<const boost::json::value>(*field.value());
}

}  // namespace

// Depends on type_, so callers must set the type first.
void ChannelRecord::readRecipients(const boost::json::value* recipients,
                                   const RecordContext& context, const std::string& errorContext) {
  // Cleared first so an update replaces the list instead of appending to it.
  recipientIds_.clear();
  // Personal notes ignore the payload; the current user is the only recipient.
  if (type_ == ChannelTypes::DM_PERSONAL_NOTES) {
    recipientIds_.push_back(context.currentUserId);
    return;
  }
  // Guild channels never keep recipients, and a missing or null array leaves a DM's list empty.
  if (type_ != ChannelTypes::DM && type_ != ChannelTypes::GROUP_DM) return;
  if (!recipients || recipients->is_null()) return;
  if (!recipients->is_array()) {
    throw JsonTypeError(errorContext + ": member \"recipients\" must be an array, got " +
                        std::string(jsonKindName(*recipients)));
  }
  // Each user is stored, replacing any cached record with this payload's data.
  for (const auto& user : recipients->get_array()) {
    recipientIds_.push_back(storeUser(user, context)->id());
  }
  // Some services list the current user among a DM's recipients; the DM's recipient is the
  // other person, so the current user goes last.
  if (type_ == ChannelTypes::DM) {
    // For example, [me, 42] becomes [42, me], so getRecipientId returns 42.
    std::stable_partition(recipientIds_.begin(), recipientIds_.end(),
                          [&](Snowflake id) { return id != context.currentUserId; });
  }
}

ChannelRecord ChannelRecord::fromJson(const boost::json::value& payload,
                                      const RecordContext& context) {
  return fromJson(payload, context, std::nullopt);
}

ChannelRecord ChannelRecord::fromJson(const boost::json::value& payload,
                                      const RecordContext& context,
                                      std::optional<Snowflake> listedGuildId) {
  // type_ is read before isPrivate and readRecipients, which both depend on it.
  const RecordReader reader(payload, "Channel");
  ChannelRecord channel;
  channel.instanceId_ = context.instanceId;
  channel.id_ = reader.requireSnowflake("id");
  channel.type_ = reader.requireInt32("type");
  channel.guildId_ = reader.snowflake("guild_id").optional();
  // The listed guild id is used only when the payload has none of its own.
  if (!channel.guildId_) channel.guildId_ = listedGuildId;
  channel.name_ = reader.string("name").optional();
  channel.topic_ = reader.string("topic").optional();
  channel.url_ = reader.string("url").optional();
  channel.icon_ = reader.string("icon").optional();
  channel.ownerId_ = reader.snowflake("owner_id").optional();
  channel.position_ = reader.int32("position").valueOr(0);
  channel.parentId_ = reader.snowflake("parent_id").optional();
  channel.bitrate_ = reader.int32("bitrate").optional();
  channel.userLimit_ = reader.int32("user_limit").optional();
  channel.rtcRegion_ = reader.string("rtc_region").optional();
  channel.lastMessageId_ = reader.snowflake("last_message_id").optional();
  channel.lastPinTimestamp_ = reader.time("last_pin_timestamp").optional();
  // Private channels never keep overwrites; any the payload lists are ignored.
  if (!channel.isPrivate()) channel.permissionOverwrites_ = readOverwrites(reader);
  channel.nsfw_ = reader.boolean("nsfw").valueOr(false);
  channel.rateLimitPerUser_ = reader.int32("rate_limit_per_user").valueOr(0);
  channel.nicks_ = readNicks(reader);
  channel.flags_ = reader.int32("flags").valueOr(0);
  channel.memberCount_ = reader.integer("member_count").optional();
  channel.messageCount_ = reader.integer("message_count").optional();
  channel.totalMessageSent_ = reader.integer("total_message_sent").optional();
  channel.defaultReactionEmoji_ = readEmoji(reader);
  // reader.context() prefixes the error thrown when recipients is not an array.
  channel.readRecipients(reader.json().object().if_contains("recipients"), context,
                         reader.context());
  return channel;
}

// Builds a changed copy in which members absent from the partial keep their old values. The type
// is applied before the privacy check and the recipients, so a type change in the same partial
// decides both.
ChannelRecord ChannelRecord::withUpdates(const boost::json::value& partial,
                                         const RecordContext& context) const {
  const RecordReader reader(partial, "Channel update");
  ChannelRecord next = *this;
  updateValue(next.guildId_, reader.snowflake("guild_id"));
  updateValue(next.name_, reader.string("name"));
  updateKey(next.topic_, reader.string("topic"));
  updateKey(next.url_, reader.string("url"));
  updateKey(next.icon_, reader.string("icon"));
  updateKey(next.ownerId_, reader.snowflake("owner_id"));
  updateValue(next.type_, reader.int32("type"));
  updateValue(next.position_, reader.int32("position"));
  updateKey(next.parentId_, reader.snowflake("parent_id"));
  updateKey(next.bitrate_, reader.int32("bitrate"));
  updateKey(next.userLimit_, reader.int32("user_limit"));
  updateKey(next.rtcRegion_, reader.string("rtc_region"));
  updateKey(next.lastMessageId_, reader.snowflake("last_message_id"));
  updateValue(next.lastPinTimestamp_, reader.time("last_pin_timestamp"));
  // A channel that is private after the update drops its overwrites even if the partial lists
  // some. Otherwise they are replaced as a whole when the partial holds the array, never merged.
  if (next.isPrivate()) {
    next.permissionOverwrites_.clear();
  } else if (reader.array("permission_overwrites").hasValue()) {
    next.permissionOverwrites_ = readOverwrites(reader);
  }
  updateValue(next.nsfw_, reader.boolean("nsfw"));
  updateValue(next.rateLimitPerUser_, reader.int32("rate_limit_per_user"));
  // Nicks and the reaction emoji are replaced as a whole, and only when the reader has a value for
  // them.
  if (reader.object("nicks").hasValue()) next.nicks_ = readNicks(reader);
  updateValue(next.flags_, reader.int32("flags"));
  updateValue(next.memberCount_, reader.integer("member_count"));
  updateValue(next.messageCount_, reader.integer("message_count"));
  updateValue(next.totalMessageSent_, reader.integer("total_message_sent"));
  if (reader.object("default_reaction_emoji").hasValue()) {
    next.defaultReactionEmoji_ = readEmoji(reader);
  }
  // Any recipients member, even null, rebuilds the list. Null empties a DM's or group DM's
  // recipients, and a personal notes channel is reset to the current user.
  if (reader.has("recipients")) {
    next.readRecipients(reader.json().object().if_contains("recipients"), context,
                        reader.context());
  }
  return next;
}

// lower_bound finds where the id belongs, keeping the list sorted. An equal id is replaced in
// place; otherwise the overwrite is inserted there, so adding id 5 to 3, 7 gives 3, 5, 7.
ChannelRecord ChannelRecord::withOverwrite(const PermissionOverwrite& overwrite) const {
  if (isPrivate()) return *this;
  ChannelRecord next = *this;
  auto& list = next.permissionOverwrites_;
  const auto it =
      std::lower_bound(list.begin(), list.end(), overwrite.id(),
                       [](const PermissionOverwrite& o, Snowflake id) { return o.id() < id; });
  if (it != list.end() && it->id() == overwrite.id()) {
    *it = overwrite;
  } else {
    list.insert(it, overwrite);
  }
  return next;
}

bool ChannelRecord::equals(const ChannelRecord& other) const {
  // Both lists are sorted by id and hold one entry per id, so comparing element by element with
  // PermissionOverwrite::equals compares them as sets.
  const bool sameOverwrites = std::equal(
      permissionOverwrites_.begin(), permissionOverwrites_.end(),
      other.permissionOverwrites_.begin(), other.permissionOverwrites_.end(),
      [](const PermissionOverwrite& a, const PermissionOverwrite& b) { return a.equals(b); });
  return instanceId_ == other.instanceId_ && id_ == other.id_ && guildId_ == other.guildId_ &&
         name_ == other.name_ && topic_ == other.topic_ && url_ == other.url_ &&
         icon_ == other.icon_ && ownerId_ == other.ownerId_ && type_ == other.type_ &&
         position_ == other.position_ && parentId_ == other.parentId_ &&
         bitrate_ == other.bitrate_ && userLimit_ == other.userLimit_ &&
         rtcRegion_ == other.rtcRegion_ && lastMessageId_ == other.lastMessageId_ &&
         lastPinTimestamp_ == other.lastPinTimestamp_ && sameOverwrites &&
         recipientIds_ == other.recipientIds_ && nsfw_ == other.nsfw_ &&
         rateLimitPerUser_ == other.rateLimitPerUser_ && flags_ == other.flags_;
}

// A recipient is written as only its id when there is no cache or the id is not in it. guild_id is
// left out when absent, and the counters and the emoji appear only when known, while the other
// optional members are always written.
boost::json::object ChannelRecord::toJSON(const UserCache* users) const {
  boost::json::object out;
  out["id"] = id_.toString();
  if (guildId_) out["guild_id"] = guildId_->toString();
  out["name"] = optionalToJson(name_);
  out["topic"] = optionalToJson(topic_);
  out["url"] = optionalToJson(url_);
  out["icon"] = optionalToJson(icon_);
  out["owner_id"] = idToJson(ownerId_);
  out["type"] = type_;
  out["position"] = position_;
  out["parent_id"] = idToJson(parentId_);
  out["bitrate"] = optionalToJson(bitrate_);
  out["user_limit"] = optionalToJson(userLimit_);
  out["rtc_region"] = optionalToJson(rtcRegion_);
  out["last_message_id"] = idToJson(lastMessageId_);
  out["last_pin_timestamp"] = timeToJson(lastPinTimestamp_);
  boost::json::array overwrites;
  for (const auto& overwrite : permissionOverwrites_) overwrites.push_back(overwrite.toJSON());
  out["permission_overwrites"] = std::move(overwrites);
  boost::json::array recipients;
  for (const auto id : recipientIds_) {
    const auto user = users ? users->getUser(id) : nullptr;
    if (user) {
      recipients.push_back(user->toJSON());
    } else {
      recipients.push_back(boost::json::object{{"id", id.toString()}});
    }
  }
  out["recipients"] = std::move(recipients);
  out["nsfw"] = nsfw_;
  out["rate_limit_per_user"] = rateLimitPerUser_;
  boost::json::object nicks;
  for (const auto& [id, nick] : nicks_) nicks[id.toString()] = nick;
  out["nicks"] = std::move(nicks);
  out["flags"] = flags_;
  if (memberCount_) out["member_count"] = *memberCount_;
  if (messageCount_) out["message_count"] = *messageCount_;
  if (totalMessageSent_) out["total_message_sent"] = *totalMessageSent_;
  if (defaultReactionEmoji_) out["default_reaction_emoji"] = *defaultReactionEmoji_;
  return out;
}

// Binary search over the id-sorted overwrites; the returned pointer stays valid only while this
// record lives.
const PermissionOverwrite* ChannelRecord::getOverwrite(Snowflake id) const {
  const auto it =
      std::lower_bound(permissionOverwrites_.begin(), permissionOverwrites_.end(), id,
                       [](const PermissionOverwrite& o, Snowflake key) { return o.id() < key; });
  return it != permissionOverwrites_.end() && it->id() == id ? &*it : nullptr;
}

// The same lookup over the sorted nicks; null when the user has no nickname here.
const std::string* ChannelRecord::getNick(Snowflake userId) const {
  const auto it = std::lower_bound(nicks_.begin(), nicks_.end(), userId,
                                   [](const std::pair<Snowflake, std::string>& entry,
                                      Snowflake key) { return entry.first < key; });
  return it != nicks_.end() && it->first == userId ? &it->second : nullptr;
}

bool ChannelRecord::isPrivate() const {
  return ChannelTypes::isPrivateChannelType(type_);
}
bool ChannelRecord::isDM() const {
  return type_ == ChannelTypes::DM;
}
bool ChannelRecord::isGroupDM() const {
  return type_ == ChannelTypes::GROUP_DM;
}
bool ChannelRecord::isPersonalNotes() const {
  return type_ == ChannelTypes::DM_PERSONAL_NOTES;
}
bool ChannelRecord::isGuildText() const {
  return type_ == ChannelTypes::GUILD_TEXT;
}
bool ChannelRecord::isGuildVoice() const {
  return type_ == ChannelTypes::GUILD_VOICE;
}
bool ChannelRecord::isGuildCategory() const {
  return type_ == ChannelTypes::GUILD_CATEGORY;
}

// Relies on readRecipients moving the current user to the end, so the front is the other user. A
// DM whose only recipient is the current user returns that id.
std::optional<Snowflake> ChannelRecord::getRecipientId() const {
  if (!isDM() || recipientIds_.empty()) return std::nullopt;
  return recipientIds_.front();
}

bool ChannelRecord::isPinned(const std::vector<Snowflake>& pinnedDmIds) const {
  return std::find(pinnedDmIds.begin(), pinnedDmIds.end(), id_) != pinnedDmIds.end();
}

}  // namespace nerix
