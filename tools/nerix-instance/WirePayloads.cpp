/*
 * Turns model objects into the JSON sent to clients: users, guilds, roles, members, channels,
 * attachments, messages and relationships, plus the id and time text they share. Ids are sent as
 * decimal strings and times as ISO-8601 UTC with milliseconds; a message's creation time comes
 * from its snowflake id. Larger payloads reuse the smaller builders, and messagePayload calls
 * itself once for a reply's parent. References to users, stickers or messages the model no longer
 * holds become null or are skipped. Mentions are parsed out of message content on each build, not
 * stored.
 */
#include "WirePayloads.hpp"

#include <boost/json/array.hpp>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <set>

namespace nerix::instance {
namespace {

namespace json = boost::json;

// An absent value is sent as JSON null, keeping the member present.
json::value nullable(const std::optional<std::string>& text) {
  return text ? json::value(*text) : json::value(nullptr);
}

json::value nullableId(const std::optional<Snowflake>& id) {
  return id ? json::value(idText(*id)) : json::value(nullptr);
}

// Permission bitfields go out as decimal strings, like ids.
std::string permissionText(std::uint64_t permissions) {
  return std::to_string(permissions);
}

// Mentions written in the content: "<@id>" or "<@!id>" for users, "<@&id>" for roles, and
// "@everyone" or "@here".
struct Mentions {
  std::vector<Snowflake> users;
  std::vector<Snowflake> roles;
  bool everyone = false;
};

// Users and roles are each listed once, in first-seen order: "<@!42> <@&7> <@42>" gives users [42]
// and roles [7].
Mentions mentionsIn(std::string_view content) {
  Mentions found;
  std::set<Snowflake> seenUsers;
  std::set<Snowflake> seenRoles;
  for (std::size_t at = content.find("<@"); at != std::string_view::npos;
       at = content.find("<@", at + 2)) {
    std::size_t start = at + 2;
    bool role = false;
    if (start < content.size() && (content[start] == '!' || content[start] == '&')) {
      role = content[start] == '&';
      ++start;
    }
    const std::size_t close = content.find('>', start);
    // With no '>' after this point, no later mention can close either, so scanning stops.
    if (close == std::string_view::npos) break;
    Snowflake id = 0;
    const auto [end, error] = std::from_chars(content.data() + start, content.data() + close, id);
    // The digits must run exactly up to '>': "<@12a>", "<@>" and "<@0>" are all skipped.
    if (error != std::errc{} || end != content.data() + close || id == 0) continue;
    if (role) {
      if (seenRoles.insert(id).second) found.roles.push_back(id);
    } else if (seenUsers.insert(id).second) {
      found.users.push_back(id);
    }
  }
  // Matched anywhere in the text, even inside a longer word.
  found.everyone = content.find("@everyone") != std::string_view::npos ||
                   content.find("@here") != std::string_view::npos;
  return found;
}

}  // namespace

std::string idText(Snowflake id) {
  return std::to_string(id);
}

std::int64_t unixMsOf(Snowflake id) {
  // The bits above the low 22 hold milliseconds since kNerixEpochMs: an id of 5 << 22 gives
  // kNerixEpochMs + 5.
  return static_cast<std::int64_t>(id >> 22) + kNerixEpochMs;
}

std::string isoTimeOf(Snowflake id) {
  return isoTimeOfMs(unixMsOf(id));
}

std::string isoTime(InstanceClock::TimePoint time) {
  return isoTimeOfMs(
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

// For example, 1500 gives "1970-01-01T00:00:01.500Z"; the seconds part comes from gmtime_r and the
// milliseconds are appended.
std::string isoTimeOfMs(std::int64_t unixMs) {
  const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(unixMs % 1000));
  return std::string(text, length) + millis;
}

// Public fields only; avatar and avatar_color are always null and system always false.
json::object userPayload(const User& user) {
  return json::object{
      {"id", idText(user.id)},
      {"username", user.username},
      {"discriminator", user.discriminator},
      {"global_name", nullable(user.globalName)},
      {"avatar", nullptr},
      {"avatar_color", nullptr},
      {"bot", user.bot},
      {"system", false},
      {"flags", user.flags},
  };
}

// Adds the account's own fields to the public ones, for a user looking at themselves.
json::object privateUserPayload(const User& user) {
  json::object payload = userPayload(user);
  payload["email"] = user.email;
  payload["verified"] = user.verified;
  payload["mfa_enabled"] = user.hasMfa();
  payload["phone"] = nullable(user.smsPhone);
  payload["authenticator_types"] = json::array{};
  payload["nsfw_allowed"] = false;
  payload["required_actions"] = nullptr;
  payload["traits"] = json::array{};
  return payload;
}

// member_count is the size of guild.members, so it counts members whose user record is missing,
// unlike the members list in guildReadyPayload.
json::object guildPayload(const Guild& guild) {
  json::array features;
  for (const auto& feature : guild.features) features.emplace_back(feature);
  return json::object{
      {"id", idText(guild.id)},
      {"name", guild.name},
      {"description", nullable(guild.description)},
      {"icon", nullptr},
      {"banner", nullptr},
      {"splash", nullptr},
      {"features", std::move(features)},
      {"owner_id", idText(guild.ownerId)},
      {"vanity_url_code", nullptr},
      {"system_channel_id", nullableId(guild.systemChannelId)},
      {"system_channel_flags", 0},
      {"rules_channel_id", nullptr},
      {"afk_channel_id", nullableId(guild.afkChannelId)},
      {"afk_timeout", guild.afkTimeout},
      {"verification_level", guild.verificationLevel},
      {"mfa_level", guild.mfaLevel},
      {"nsfw_level", 0},
      {"explicit_content_filter", 0},
      {"default_message_notifications", guild.defaultMessageNotifications},
      {"disabled_operations", 0},
      {"member_count", guild.members.size()},
  };
}

json::object rolePayload(const Role& role) {
  return json::object{
      {"id", idText(role.id)},     {"name", role.name},
      {"color", role.color},       {"position", role.position},
      {"hoist_position", nullptr}, {"permissions", permissionText(role.permissions)},
      {"hoist", role.hoist},       {"mentionable", role.mentionable},
  };
}

json::array rolesPayload(const Guild& guild) {
  json::array roles;
  for (const auto& role : guild.roles) roles.push_back(rolePayload(role));
  return roles;
}

json::array emojisPayload(const Guild& guild) {
  json::array emojis;
  for (const auto& emoji : guild.emojis) {
    emojis.push_back(json::object{{"id", idText(emoji.id)},
                                  {"name", emoji.name},
                                  {"animated", emoji.animated},
                                  {"guild_id", idText(guild.id)}});
  }
  return emojis;
}

json::array stickersPayload(const Guild& guild) {
  json::array stickers;
  for (const auto& sticker : guild.stickers) {
    stickers.push_back(json::object{{"id", idText(sticker.id)},
                                    {"name", sticker.name},
                                    {"description", sticker.description},
                                    {"tags", sticker.tags},
                                    {"animated", false},
                                    {"guild_id", idText(guild.id)}});
  }
  return stickers;
}

// With withUser false the "user" member is left out entirely; with it true, a missing user record
// gives null.
json::object memberPayload(const InstanceModel& model, const Member& member, bool withUser) {
  json::array roles;
  for (const Snowflake roleId : member.roleIds) roles.emplace_back(idText(roleId));
  json::object payload{
      {"nick", nullable(member.nick)},
      {"avatar", nullptr},
      {"banner", nullptr},
      {"accent_color", nullptr},
      {"roles", std::move(roles)},
      {"joined_at", isoTimeOfMs(member.joinedAtMs)},
      {"mute", member.mute},
      {"deaf", member.deaf},
      {"communication_disabled_until", nullptr},
      {"profile_flags", 0},
  };
  if (withUser) {
    const User* user = model.user(member.userId);
    payload["user"] = user != nullptr ? json::value(userPayload(*user)) : json::value(nullptr);
  }
  return payload;
}

json::object guildReadyPayload(const InstanceModel& model, const Guild& guild, Snowflake viewer) {
  json::array channels;
  for (const Channel* channel : model.channelsOf(guild.id)) {
    channels.push_back(channelPayload(model, *channel));
  }
  json::array members;
  for (const auto& member : guild.members) {
    // Members whose user record is gone are left out of the list.
    if (model.user(member.userId) != nullptr) members.push_back(memberPayload(model, member));
  }
  // A viewer who is not a member gets joined_at null.
  const Member* self = guild.member(viewer);
  return json::object{
      {"id", idText(guild.id)},
      {"properties", guildPayload(guild)},
      {"roles", rolesPayload(guild)},
      {"channels", std::move(channels)},
      {"members", std::move(members)},
      {"emojis", emojisPayload(guild)},
      {"stickers", stickersPayload(guild)},
      {"joined_at",
       self != nullptr ? json::value(isoTimeOfMs(self->joinedAtMs)) : json::value(nullptr)},
      {"unavailable", false},
  };
}

json::value lastPinTimestamp(const InstanceModel& model, Snowflake channelId) {
  const auto pinned = model.pinnedMessages(channelId);
  if (pinned.empty()) return nullptr;
  // Uses the pin time of the first message pinnedMessages returns.
  return json::value(isoTimeOfMs(*pinned.front()->pinnedAtMs));
}

json::object channelPayload(const InstanceModel& model, const Channel& channel) {
  json::object payload{
      {"id", idText(channel.id)},
      {"type", static_cast<int>(channel.type)},
      {"name", channel.name},
      {"last_message_id", nullableId(model.lastMessageId(channel.id))},
      {"last_pin_timestamp", lastPinTimestamp(model, channel.id)},
      {"flags", 0},
  };
  // Guild channels and private channels get different members; the split rests only on whether
  // guildId is set.
  if (channel.guildId) {
    payload["guild_id"] = idText(*channel.guildId);
    payload["topic"] = nullable(channel.topic);
    payload["position"] = channel.position;
    payload["parent_id"] = nullableId(channel.parentId);
    payload["nsfw"] = channel.nsfw;
    payload["rate_limit_per_user"] = channel.rateLimitPerUser;
    json::array overwrites;
    for (const auto& overwrite : channel.overwrites) {
      overwrites.push_back(json::object{{"id", idText(overwrite.id)},
                                        {"type", overwrite.type},
                                        {"allow", permissionText(overwrite.allow)},
                                        {"deny", permissionText(overwrite.deny)}});
    }
    payload["permission_overwrites"] = std::move(overwrites);
    // Voice channels alone get bitrate, user_limit and rtc_region.
    if (channel.type == ChannelType::GuildVoice) {
      payload["bitrate"] = channel.bitrate;
      payload["user_limit"] = channel.userLimit;
      payload["rtc_region"] = nullptr;
    }
  } else {
    json::array recipients;
    for (const Snowflake id : channel.recipientIds) {
      // Recipients without a user record are skipped.
      if (const User* recipient = model.user(id)) recipients.push_back(userPayload(*recipient));
    }
    payload["recipients"] = std::move(recipients);
    payload["position"] = channel.position;
    if (channel.type == ChannelType::GroupDm) {
      payload["owner_id"] = nullableId(channel.ownerId);
      payload["icon"] = nullptr;
      payload["nicks"] = json::object{};
    }
  }
  return payload;
}

json::object attachmentPayload(const InstanceModel& model, Snowflake channelId,
                               const Attachment& attachment) {
  // The name in the address is only decoration; characters outside a safe set are replaced.
  std::string urlName;
  // For example, "my photo (1).png" becomes "my_photo__1_.png" in the URL, while the filename
  // member keeps the original name.
  for (const char c : attachment.filename) {
    const bool safe =
        std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    urlName.push_back(safe ? c : '_');
  }
  const std::string url = model.mediaBase() + "/attachments/" + idText(channelId) + "/" +
                          idText(attachment.id) + "/" + urlName;
  // size is 0 when the attachment's bytes are not held; url and proxy_url are the same address.
  json::object payload{{"id", idText(attachment.id)},
                       {"filename", attachment.filename},
                       {"size", attachment.bytes ? attachment.bytes->size() : 0},
                       {"url", url},
                       {"proxy_url", url},
                       {"content_type", attachment.contentType},
                       {"flags", attachment.flags}};
  if (attachment.description) payload["description"] = *attachment.description;
  if (attachment.size) {
    payload["width"] = attachment.size->first;
    payload["height"] = attachment.size->second;
  }
  if (attachment.durationSecs) payload["duration_secs"] = *attachment.durationSecs;
  if (attachment.waveform) payload["waveform"] = *attachment.waveform;
  return payload;
}

json::object reactionEmojiPayload(const ReactionEmoji& emoji) {
  json::object payload{{"id", emoji.id ? json::value(idText(*emoji.id)) : json::value(nullptr)},
                       {"name", emoji.name}};
  // An emoji without an id is sent with id null and no animated member.
  if (emoji.id) payload["animated"] = emoji.animated;
  return payload;
}

json::object messagePayload(const InstanceModel& model, const Message& message,
                            std::optional<Snowflake> viewer) {
  const User* author = model.user(message.authorId);
  const Mentions mentions = mentionsIn(message.content);
  json::array mentionedUsers;
  for (const Snowflake id : mentions.users) {
    if (const User* mentioned = model.user(id)) mentionedUsers.push_back(userPayload(*mentioned));
  }
  json::array mentionedRoles;
  for (const Snowflake id : mentions.roles) mentionedRoles.emplace_back(idText(id));
  json::object payload{
      {"id", idText(message.id)},
      {"channel_id", idText(message.channelId)},
      {"author", author != nullptr ? json::value(userPayload(*author)) : json::value(nullptr)},
      {"type", 0},
      {"flags", message.flags},
      {"content", message.content},
      {"timestamp", isoTimeOf(message.id)},
      {"edited_timestamp",
       message.editedAtMs ? json::value(isoTimeOfMs(*message.editedAtMs)) : json::value(nullptr)},
      {"pinned", message.pinnedAtMs.has_value()},
      {"mention_everyone", mentions.everyone},
      {"mentions", std::move(mentionedUsers)},
      {"mention_roles", std::move(mentionedRoles)},
      {"embeds", json::array{}},
      {"attachments", json::array{}},
  };
  // The attachments array is filled in place after the object is built.
  auto& attachments = payload["attachments"].as_array();
  for (const auto& attachment : message.attachments) {
    attachments.push_back(attachmentPayload(model, message.channelId, attachment));
  }
  // guild_id is set only for guild channels; the reply reference below copies it from the payload,
  // so this step has to come first.
  if (const Channel* channel = model.channel(message.channelId); channel && channel->guildId) {
    payload["guild_id"] = idText(*channel->guildId);
  }
  if (message.nonce) payload["nonce"] = *message.nonce;
  if (!message.stickerIds.empty()) {
    json::array stickers;
    for (const Snowflake id : message.stickerIds) {
      const auto [guild, sticker] = model.sticker(id);
      // Stickers no longer found in the model are dropped from the list.
      if (sticker == nullptr) continue;
      stickers.push_back(
          json::object{{"id", idText(id)}, {"name", sticker->name}, {"animated", false}});
    }
    payload["stickers"] = std::move(stickers);
  }
  if (!message.reactions.empty()) {
    json::array reactions;
    for (const Reaction& reaction : message.reactions) {
      // count comes from the reacting users; me is true only when a viewer was given and is among
      // them.
      const auto count = static_cast<std::int64_t>(reaction.userIds.size());
      reactions.push_back(json::object{
          {"emoji", reactionEmojiPayload(reaction.emoji)},
          {"count", count},
          {"count_details", json::object{{"burst", 0}, {"normal", count}}},
          {"me", viewer.has_value() && containsId(reaction.userIds, *viewer)},
          {"me_burst", false},
          {"burst_colors", json::array{}},
      });
    }
    payload["reactions"] = std::move(reactions);
  }
  // A reply carries its reference and the answered message as it stands (null once deleted).
  if (message.replyTo) {
    // Replies are sent with type 19 instead of 0.
    payload["type"] = 19;
    json::object reference{{"message_id", idText(*message.replyTo)},
                           {"channel_id", idText(message.channelId)}};
    if (const auto* guild = payload.if_contains("guild_id")) reference["guild_id"] = *guild;
    payload["message_reference"] = std::move(reference);
    const Message* parent = model.message(message.channelId, *message.replyTo);
    if (parent != nullptr) {
      // The parent is copied with replyTo cleared, so it is rendered without its own reference and
      // the recursion stops after one level.
      Message shallow = *parent;
      shallow.replyTo.reset();
      payload["referenced_message"] = messagePayload(model, shallow);
    } else {
      payload["referenced_message"] = nullptr;
    }
  }
  return payload;
}

json::object relationshipPayload(const InstanceModel& model, const Relationship& relationship) {
  const User* target = model.user(relationship.targetId);
  // id is the target user's id, and user is null once that user's record is gone.
  return json::object{
      {"id", idText(relationship.targetId)},
      {"type", static_cast<int>(relationship.type)},
      {"user", target != nullptr ? json::value(userPayload(*target)) : json::value(nullptr)},
      {"since", relationship.since},
      {"nickname", nullable(relationship.nickname)},
  };
}

}  // namespace nerix::instance
