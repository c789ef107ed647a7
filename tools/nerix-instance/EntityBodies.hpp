#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "InstanceModel.hpp"

namespace nerix::instance {

// Changes to an entity as a request body (or a control action) states them. A member left out
// changes nothing; for the doubly optional ones an explicit null clears the value.
struct ChannelPatch {
  std::optional<std::string> name;
  std::optional<std::optional<std::string>> topic;
  std::optional<int> position;
  std::optional<std::optional<Snowflake>> parentId;
  std::optional<std::vector<PermissionOverwrite>> overwrites;
  std::optional<bool> nsfw;
  std::optional<int> rateLimitPerUser;
  std::optional<int> bitrate;
  std::optional<int> userLimit;
};

struct RolePatch {
  std::optional<std::string> name;
  std::optional<std::uint32_t> color;
  std::optional<std::uint64_t> permissions;
  std::optional<bool> hoist;
  std::optional<bool> mentionable;
  std::optional<int> position;
};

struct MemberPatch {
  std::optional<std::optional<std::string>> nick;
  std::optional<std::vector<Snowflake>> roles;
  std::optional<bool> mute;
  std::optional<bool> deaf;
};

struct GuildPatch {
  std::optional<std::string> name;
  std::optional<std::optional<std::string>> description;
  std::optional<std::optional<Snowflake>> systemChannelId;
  std::optional<std::optional<Snowflake>> afkChannelId;
  std::optional<int> afkTimeout;
  std::optional<int> verificationLevel;
  std::optional<int> defaultMessageNotifications;
};

// Each reads the members it knows from `body` and throws ApiFailure (400 with a field error)
// for a member of the wrong type or out of range. Members it does not know are ignored.
[[nodiscard]] ChannelPatch channelPatchFrom(const boost::json::object& body);
[[nodiscard]] RolePatch rolePatchFrom(const boost::json::object& body);
[[nodiscard]] MemberPatch memberPatchFrom(const boost::json::object& body);
[[nodiscard]] GuildPatch guildPatchFrom(const boost::json::object& body);
// The `type` of a new guild channel: text (default), voice or category.
[[nodiscard]] ChannelType newChannelTypeFrom(const boost::json::object& body);

// A snowflake member given as a decimal string; a field error when absent or malformed.
[[nodiscard]] Snowflake requiredId(const boost::json::object& body, std::string_view key);
// A list of snowflakes as decimal strings.
[[nodiscard]] std::vector<Snowflake> idList(const boost::json::object& body, std::string_view key);

}  // namespace nerix::instance
