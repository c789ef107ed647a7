/*
 * Turns JSON request bodies into patch structs for channels, roles, members and guilds, checking
 * each member it reads. The helpers in the anonymous namespace each read one key and tell apart
 * three cases: absent (no change), null (clear, for the doubly optional members) and a value. A
 * wrong type or out-of-range value goes to failField with the key or a dotted path such as
 * "permission_overwrites.2.id", and that throws. Snowflakes are accepted only as decimal strings;
 * permission bit sets are accepted as non-negative integers or decimal strings.
 */
#include "EntityBodies.hpp"

#include <charconv>

#include "RequestBody.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

// Gives null only when the key is absent, so callers read a missing member as "leave unchanged".
// An explicit JSON null is returned as a value here, unlike FaultTable's member().
const json::value* find(const json::object& body, std::string_view key) {
  return body.if_contains(key);
}

// Both bounds are inclusive. A JSON number stored as a double, such as 5.0, fails is_int64 and is
// rejected. Example: "position": 1001 with high 1000 fails with NUMBER_TYPE_OUT_OF_RANGE.
std::optional<int> optionalInt(const json::object& body, std::string_view key, int low, int high) {
  const auto* value = find(body, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_int64() || value->get_int64() < low || value->get_int64() > high) {
    failField(std::string(key), "NUMBER_TYPE_OUT_OF_RANGE",
              "Must be an integer from " + std::to_string(low) + " to " + std::to_string(high));
  }
  // Reached only for an int64 inside [low, high]. Both bounds are ints, so the cast cannot change
  // the value.
  return static_cast<int>(value->get_int64());
}

std::optional<bool> optionalBool(const json::object& body, std::string_view key) {
  const auto* value = find(body, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_bool()) failField(std::string(key), "BASE_TYPE_BOOLEAN", "Must be a boolean");
  return value->get_bool();
}

// A string of `low`..`high` characters that is not blank.
std::optional<std::string> optionalName(const json::object& body, std::string_view key,
                                        std::size_t low, std::size_t high) {
  // Lengths are counted in bytes of the string. Example: "   " has length 3 and passes the length
  // test, but find_first_not_of finds no non-blank character, so it fails as blank.
  auto text = optionalString(body, key);
  if (text && (text->size() < low || text->size() > high ||
               text->find_first_not_of(" \t\r\n") == std::string::npos)) {
    failField(
        std::string(key), "BASE_TYPE_BAD_LENGTH",
        "Must be between " + std::to_string(low) + " and " + std::to_string(high) + " in length");
  }
  return text;
}

// Present: null or a string of at most `high` bytes (an empty string counts as null).
std::optional<std::optional<std::string>> clearableString(const json::object& body,
                                                          std::string_view key, std::size_t high) {
  // There are three outcomes: nullopt when the key is absent, an empty inner optional for null or
  // "", and a filled inner optional for any other string. The length check runs before the empty
  // test, so "" always clears.
  const auto* value = find(body, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) failField(std::string(key), "BASE_TYPE_STRING", "Must be a string");
  if (value->get_string().size() > high) {
    failField(std::string(key), "BASE_TYPE_MAX_LENGTH",
              "Must be " + std::to_string(high) + " or fewer in length");
  }
  if (value->get_string().empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(value->get_string()));
}

// Accepts only a string that parseSnowflake reads to a non-zero id. A JSON number is refused even
// when it holds a valid id, and so is "0".
Snowflake idFrom(const json::value& value, const std::string& path) {
  const auto id = value.is_string() ? parseSnowflake(value.get_string()) : std::nullopt;
  if (!id || *id == 0) failField(path, "SNOWFLAKE_TYPE", "Must be a snowflake");
  return *id;
}

std::optional<std::optional<Snowflake>> clearableId(const json::object& body,
                                                    std::string_view key) {
  const auto* value = find(body, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_null()) return std::optional<Snowflake>();
  return std::optional<Snowflake>(idFrom(*value, std::string(key)));
}

// There are two accepted forms: a non-negative int64, or a string of decimal digits only that fits
// in 64 bits. Both 8 and "8" give 8. "", "-1", "8x" and digit strings above 2^64-1 fail. Values
// above the int64 range must be sent as strings, because is_int64 rejects them.
std::uint64_t permissionsFrom(const json::value& value, const std::string& path) {
  if (value.is_int64() && value.get_int64() >= 0)
    return static_cast<std::uint64_t>(value.get_int64());
  if (value.is_string()) {
    std::uint64_t bits = 0;
    const std::string_view text = value.get_string();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
    // The end check refuses trailing characters such as "12 ". from_chars reports an error for
    // values that overflow 64 bits.
    if (!text.empty() && error == std::errc{} && end == text.data() + text.size()) return bits;
  }
  failField(path, "INVALID_PERMISSIONS_INTEGER", "Must be a permission set as a decimal string");
}

}  // namespace

Snowflake requiredId(const json::object& body, std::string_view key) {
  const auto* value = find(body, key);
  if (value == nullptr) {
    failField(std::string(key), "BASE_TYPE_REQUIRED", "This field is required");
  }
  return idFrom(*value, std::string(key));
}

// An absent key gives an empty list. A caller that must tell absent from empty checks the key
// first, as memberPatchFrom does. Each element's error path carries its index, for example
// "roles.3".
std::vector<Snowflake> idList(const json::object& body, std::string_view key) {
  std::vector<Snowflake> ids;
  const auto* value = find(body, key);
  if (value == nullptr) return ids;
  if (!value->is_array()) failField(std::string(key), "BASE_TYPE_ARRAY", "Must be an array");
  std::size_t index = 0;
  for (const auto& item : value->get_array()) {
    ids.push_back(idFrom(item, std::string(key) + "." + std::to_string(index++)));
  }
  return ids;
}

// Members are read one after another in this order, and the first invalid one throws. A body with
// both a bad name and a bad topic therefore reports only the name.
ChannelPatch channelPatchFrom(const json::object& body) {
  ChannelPatch patch;
  patch.name = optionalName(body, "name", 1, 100);
  patch.topic = clearableString(body, "topic", 1024);
  patch.position = optionalInt(body, "position", 0, 1000);
  patch.parentId = clearableId(body, "parent_id");
  patch.nsfw = optionalBool(body, "nsfw");
  patch.rateLimitPerUser = optionalInt(body, "rate_limit_per_user", 0, 21600);
  patch.bitrate = optionalInt(body, "bitrate", 8000, 384000);
  patch.userLimit = optionalInt(body, "user_limit", 0, 99);
  // A present list, even an empty array, replaces the overwrites as a whole. An entry without
  // allow or deny keeps whatever PermissionOverwrite initializes those fields to.
  if (const auto* list = find(body, "permission_overwrites")) {
    if (!list->is_array()) {
      failField("permission_overwrites", "BASE_TYPE_ARRAY", "Must be an array");
    }
    std::vector<PermissionOverwrite> overwrites;
    std::size_t index = 0;
    for (const auto& item : list->get_array()) {
      const std::string path = "permission_overwrites." + std::to_string(index++);
      if (!item.is_object()) failField(path, "BASE_TYPE_OBJECT", "Must be an object");
      const json::object& entry = item.get_object();
      PermissionOverwrite overwrite;
      const auto* id = entry.if_contains("id");
      if (id == nullptr) failField(path + ".id", "BASE_TYPE_REQUIRED", "This field is required");
      overwrite.id = idFrom(*id, path + ".id");
      const auto* type = entry.if_contains("type");
      // A missing type, a non-integer type, or any number other than kRole or kMember fails at the
      // same ".type" path.
      if (type == nullptr || !type->is_int64() ||
          (type->get_int64() != PermissionOverwrite::kRole &&
           type->get_int64() != PermissionOverwrite::kMember)) {
        failField(path + ".type", "NUMBER_TYPE_OUT_OF_RANGE", "Must be 0 (role) or 1 (member)");
      }
      overwrite.type = static_cast<int>(type->get_int64());
      if (const auto* allow = entry.if_contains("allow")) {
        overwrite.allow = permissionsFrom(*allow, path + ".allow");
      }
      if (const auto* deny = entry.if_contains("deny")) {
        overwrite.deny = permissionsFrom(*deny, path + ".deny");
      }
      overwrites.push_back(overwrite);
    }
    patch.overwrites = std::move(overwrites);
  }
  return patch;
}

// An absent or null type means text. A non-integer is mapped to -1, so it fails with the same
// error as an unsupported number such as 1.
ChannelType newChannelTypeFrom(const json::object& body) {
  const auto* value = find(body, "type");
  if (value == nullptr || value->is_null()) return ChannelType::GuildText;
  const auto type = value->is_int64() ? value->get_int64() : -1;
  if (type != static_cast<int>(ChannelType::GuildText) &&
      type != static_cast<int>(ChannelType::GuildVoice) &&
      type != static_cast<int>(ChannelType::GuildCategory)) {
    failField("type", "BASE_TYPE_CHOICES", "Must be 0 (text), 2 (voice) or 4 (category)");
  }
  return static_cast<ChannelType>(type);
}

RolePatch rolePatchFrom(const json::object& body) {
  RolePatch patch;
  patch.name = optionalName(body, "name", 1, 100);
  // Colour is limited to 24-bit RGB, from 0 to 0xFFFFFF (16777215).
  if (const auto color = optionalInt(body, "color", 0, 0xFFFFFF)) {
    patch.color = static_cast<std::uint32_t>(*color);
  }
  // Here a null is treated like absence, whereas for nick or description a null clears the value.
  if (const auto* permissions = find(body, "permissions"); permissions && !permissions->is_null()) {
    patch.permissions = permissionsFrom(*permissions, "permissions");
  }
  patch.hoist = optionalBool(body, "hoist");
  patch.mentionable = optionalBool(body, "mentionable");
  // Role positions start at 1, whereas channel positions may be 0.
  patch.position = optionalInt(body, "position", 1, 1000);
  return patch;
}

MemberPatch memberPatchFrom(const json::object& body) {
  MemberPatch patch;
  patch.nick = clearableString(body, "nick", 32);
  // A present "roles" array replaces the full role list, even when empty. Presence is tested first
  // because idList also returns an empty list for an absent key.
  if (find(body, "roles") != nullptr) patch.roles = idList(body, "roles");
  patch.mute = optionalBool(body, "mute");
  patch.deaf = optionalBool(body, "deaf");
  return patch;
}

// Guild names need at least 2 bytes, where channel and role names need only 1. afk_timeout is
// bounded to 60..3600.
GuildPatch guildPatchFrom(const json::object& body) {
  GuildPatch patch;
  patch.name = optionalName(body, "name", 2, 100);
  patch.description = clearableString(body, "description", 300);
  patch.systemChannelId = clearableId(body, "system_channel_id");
  patch.afkChannelId = clearableId(body, "afk_channel_id");
  patch.afkTimeout = optionalInt(body, "afk_timeout", 60, 3600);
  patch.verificationLevel = optionalInt(body, "verification_level", 0, 4);
  patch.defaultMessageNotifications = optionalInt(body, "default_message_notifications", 0, 1);
  return patch;
}

}  // namespace nerix::instance
