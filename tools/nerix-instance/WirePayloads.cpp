#include "WirePayloads.hpp"

#include <boost/json/array.hpp>
#include <cstdio>
#include <ctime>

namespace nerix::instance {
namespace {

namespace json = boost::json;

json::value nullable(const std::optional<std::string>& text) {
  return text ? json::value(*text) : json::value(nullptr);
}

json::value nullableId(const std::optional<Snowflake>& id) {
  return id ? json::value(idText(*id)) : json::value(nullptr);
}

}  // namespace

std::string idText(Snowflake id) {
  return std::to_string(id);
}

std::string isoTimeOf(Snowflake id) {
  return isoTime(InstanceClock::TimePoint(
      std::chrono::milliseconds(static_cast<std::int64_t>(id >> 22) + kNerixEpochMs)));
}

std::string isoTime(InstanceClock::TimePoint time) {
  const std::int64_t unixMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(unixMs % 1000));
  return std::string(text, length) + millis;
}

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

json::object guildPayload(const Guild& guild) {
  json::array features;
  for (const auto& feature : guild.features) features.emplace_back(feature);
  return json::object{
      {"id", idText(guild.id)},
      {"name", guild.name},
      {"icon", nullptr},
      {"banner", nullptr},
      {"splash", nullptr},
      {"features", std::move(features)},
      {"owner_id", idText(guild.ownerId)},
      {"system_channel_id", nullptr},
      {"rules_channel_id", nullptr},
      {"afk_channel_id", nullptr},
      {"afk_timeout", 0},
      {"verification_level", 0},
      {"mfa_level", 0},
      {"nsfw_level", 0},
      {"explicit_content_filter", 0},
      {"default_message_notifications", 0},
      {"disabled_operations", 0},
      {"member_count", guild.memberIds.size()},
  };
}

json::object channelPayload(const InstanceModel& model, const Channel& channel) {
  json::object payload{
      {"id", idText(channel.id)},
      {"type", static_cast<int>(channel.type)},
      {"name", channel.name},
      {"last_message_id", nullableId(model.lastMessageId(channel.id))},
      {"flags", 0},
  };
  if (channel.guildId) {
    payload["guild_id"] = idText(*channel.guildId);
    payload["topic"] = nullable(channel.topic);
    payload["position"] = channel.position;
    payload["parent_id"] = nullableId(channel.parentId);
    payload["nsfw"] = false;
    payload["rate_limit_per_user"] = 0;
    payload["permission_overwrites"] = json::array{};
    if (channel.type == ChannelType::GuildVoice) {
      payload["bitrate"] = 64000;
      payload["user_limit"] = 0;
      payload["rtc_region"] = nullptr;
    }
  } else {
    json::array recipients;
    for (const Snowflake id : channel.recipientIds) {
      if (const User* recipient = model.user(id)) recipients.push_back(userPayload(*recipient));
    }
    payload["recipients"] = std::move(recipients);
    payload["position"] = channel.position;
  }
  return payload;
}

json::object messagePayload(const InstanceModel& model, const Message& message) {
  const User* author = model.user(message.authorId);
  json::object payload{
      {"id", idText(message.id)},
      {"channel_id", idText(message.channelId)},
      {"author", author != nullptr ? json::value(userPayload(*author)) : json::value(nullptr)},
      {"type", 0},
      {"flags", message.flags},
      {"content", message.content},
      {"timestamp", isoTimeOf(message.id)},
      {"edited_timestamp", nullptr},
      {"pinned", false},
      {"mention_everyone", false},
      {"mentions", json::array{}},
      {"mention_roles", json::array{}},
      {"embeds", json::array{}},
      {"attachments", json::array{}},
  };
  if (const Channel* channel = model.channel(message.channelId); channel && channel->guildId) {
    payload["guild_id"] = idText(*channel->guildId);
  }
  if (message.nonce) payload["nonce"] = *message.nonce;
  return payload;
}

}  // namespace nerix::instance
