/*
 * Builds boost::json objects shaped like wire payloads for roles, permission overwrites, guilds,
 * channels, users and members, plus a PermissionWorld that holds one signed-in client's stores
 * wired to each other on a ManualScheduler. A test creates a PermissionWorld and signs in with
 * meJson's output. It then feeds guilds, members and channels from the builders through addGuild,
 * addMember and addChannel, and reads the result through sources() or actionSources(). Permission
 * bits and allow/deny masks go out as decimal strings, not JSON numbers.
 */
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "date_utils/IsoDateTime.hpp"
#include "lib/ManualScheduler.hpp"
#include "snowflake/Snowflake.hpp"
#include "snowflake/SnowflakeUtils.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/GuildVerificationStore.hpp"
#include "stores/PermissionStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/UserStore.hpp"
#include "support/StoreDoubles.hpp"
#include "utils/PermissionActionUtils.hpp"
#include "utils/PermissionUtils.hpp"

// Wire payloads and a set of live stores for the permission tests.
namespace nerix::test {

// @everyone's own set in most worlds: members may look but not talk.
inline constexpr Permissions::PermissionSet EVERYONE =
    Permissions::VIEW_CHANNEL | Permissions::READ_MESSAGE_HISTORY;

// Callers pass only well-formed ids, because the parsed result is dereferenced directly.
inline Snowflake sf(std::string_view text) {
  return *Snowflake::parse(text);
}

inline boost::json::object roleJson(const std::string& id, std::uint64_t permissions,
                                    int position = 0) {
  // The permission mask is written as a decimal string, so 1024 becomes "1024". The name is
  // derived from the id, e.g. "role 7".
  return boost::json::object{{"id", id},
                             {"name", "role " + id},
                             {"position", position},
                             {"permissions", std::to_string(permissions)}};
}

inline boost::json::object overwriteJson(const std::string& id, int type, std::uint64_t allow,
                                         std::uint64_t deny) {
  // Overwrite type goes through as a plain integer. Both masks are decimal strings, like a role's
  // permissions.
  return boost::json::object{
      {"id", id}, {"type", type}, {"allow", std::to_string(allow)}, {"deny", std::to_string(deny)}};
}

inline boost::json::object guildJson(const std::string& id, const std::string& ownerId,
                                     boost::json::array roles) {
  return boost::json::object{{"id", id},
                             {"name", "guild " + id},
                             {"icon", nullptr},
                             {"owner_id", ownerId},
                             {"roles", std::move(roles)}};
}

inline boost::json::object channelJson(const std::string& id, int type,
                                       const std::string& guildId = "",
                                       boost::json::array overwrites = {}) {
  // The name is "c" followed by the id, so channelJson("5", 1) yields name "c5" at position 0.
  boost::json::object channel{{"id", id}, {"type", type}, {"position", 0}, {"name", "c" + id}};
  // With the default empty guildId, neither guild_id nor permission_overwrites is written, and any
  // overwrites passed in are dropped.
  if (!guildId.empty()) {
    channel["guild_id"] = guildId;
    channel["permission_overwrites"] = std::move(overwrites);
  }
  return channel;
}

inline boost::json::object userJson(const std::string& id, const std::string& username) {
  return boost::json::object{{"id", id},
                             {"username", username},
                             {"discriminator", "0001"},
                             {"global_name", nullptr},
                             {"avatar", nullptr}};
}

inline boost::json::object memberJson(const std::string& userId, boost::json::array roles,
                                      std::int64_t joinedAtMs = 1'600'000'000'000,
                                      std::optional<std::int64_t> timeoutUntilMs = std::nullopt) {
  // The nested user gets username "user" plus the id. joined_at is the millisecond time rendered
  // by formatIsoDateTime.
  boost::json::object member{{"user", userJson(userId, "user" + userId)},
                             {"roles", std::move(roles)},
                             {"joined_at", formatIsoDateTime(joinedAtMs)},
                             {"mute", false},
                             {"deaf", false}};
  // communication_disabled_until appears only when a timeout is given; without one the member
  // carries no such key.
  if (timeoutUntilMs) member["communication_disabled_until"] = formatIsoDateTime(*timeoutUntilMs);
  return member;
}

// A snowflake created at `unixMs`.
inline std::string idCreatedAt(std::int64_t unixMs) {
  return SnowflakeUtils::snowflakeFromTimestamp(unixMs);
}

// The stores of one signed-in client, on virtual time.
struct PermissionWorld {
  PermissionWorld() {
    // The display-name store renders a name through this function by appending "'s Group", so
    // "ada" becomes "ada's Group".
    names.setI18n([](std::string_view name) { return std::string(name) + "'s Group"; });
  }

  // Signs in `me` (a full private user payload).
  void signIn(const boost::json::object& me) { users.handleConnectionOpen(me); }
  void addGuild(const boost::json::object& guild) { guilds.handleGuildCreate(guild); }
  void addMember(const std::string& guildId, const boost::json::object& member) {
    // The guild id text goes through sf, so it must parse as a snowflake.
    members.handleMemberAdd(sf(guildId), member);
  }
  void addChannel(const boost::json::object& channel) { channels.handleChannelCreate(channel); }

  // Plain permission checks need only the user, guild and member stores.
  PermissionUtils::PermissionSources sources() const { return {users, guilds, members}; }
  PermissionActionUtils::Sources actionSources() const {
    // Action checks additionally see channels, relationships, the permission store and
    // verification state.
    return {users, guilds, members, channels, relationships, permissions, verification};
  }

  // Members initialise in declaration order, and later stores take references to earlier ones. Any
  // store moved above one it is constructed from would receive an object not yet built.
  ManualScheduler scheduler;
  testing::RecordingNavigator navigator;
  testing::RecordingMemberRequests memberRequests;
  UserStore users{testing::localInstance()};
  RelationshipStore relationships{users};
  GuildMemberStore members{users, scheduler, memberRequests};
  SelectedGuildStore selectedGuild;
  ChannelDisplayNameStore names{users, relationships, members, selectedGuild};
  GuildStore guilds{testing::localInstance(), navigator};
  ChannelStore channels{users, names, navigator};
  PermissionStore permissions{users, guilds, members, channels};
  // Shares the same ManualScheduler as the member store, so advancing virtual time drives both.
  GuildVerificationStore verification{users, guilds, members, scheduler};
};

// The current user's payload: claimed, verified, with two-factor authentication as given.
inline boost::json::object meJson(const std::string& id, bool mfaEnabled = true) {
  // The current user is always named "me". Unlike userJson's output, it adds the email, verified
  // and mfa_enabled fields of a private payload.
  auto me = userJson(id, "me");
  me["email"] = "me@nerix.test";
  me["verified"] = true;
  me["mfa_enabled"] = mfaEnabled;
  return me;
}

}  // namespace nerix::test
