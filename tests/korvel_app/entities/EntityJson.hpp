/*
 * Builds Boost.JSON objects shaped like gateway payloads for users, channels, guild members and
 * guilds, so the entity store tests can feed stores without spelling out every field. Each builder
 * fills fixed values for the fields the tests don't vary. memberJson nests userJson, so a member's
 * user carries the same fixed discriminator and null names. id turns a literal into a Snowflake by
 * dereferencing the parse result, so it holds only for text that parses.
 */
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "snowflake/Snowflake.hpp"

// Small builders of wire payloads for the entity store tests.
namespace nerix::test {

// The snowflake a test spells out; the text must be a valid one.
inline Snowflake id(std::string_view text) {
  // The parse result is dereferenced without a check, so the text must parse; every call in these
  // tests passes decimal digits.
  return *Snowflake::parse(text);
}

// The fixed discriminator "0001" gives each user built here the tag username#0001, which the user
// store test looks up. global_name and avatar are explicit nulls rather than absent keys.
inline boost::json::object userJson(const std::string& id, const std::string& username) {
  return boost::json::object{{"id", id},
                             {"username", username},
                             {"discriminator", "0001"},
                             {"global_name", nullptr},
                             {"avatar", nullptr}};
}

inline boost::json::object channelJson(const std::string& id, int type,
                                       const std::string& guildId = "", int position = 0,
                                       const std::string& name = "") {
  // id, type and position are always written; position defaults to 0.
  boost::json::object channel{{"id", id}, {"type", type}, {"position", position}};
  // An empty guildId or name leaves the key out entirely, so a DM or group channel built here has
  // no guild_id or name field rather than an empty string.
  if (!guildId.empty()) channel["guild_id"] = guildId;
  if (!name.empty()) channel["name"] = name;
  return channel;
}

inline boost::json::object memberJson(const std::string& userId, const std::string& username,
                                      boost::json::array roles = {}) {
  // roles is moved in as given and holds role id strings, e.g. {"5", "6"} in the role deletion
  // test.
  return boost::json::object{{"user", userJson(userId, username)},
                             {"roles", std::move(roles)},
                             {"joined_at", "2024-01-01T00:00:00.000Z"},
                             {"mute", false},
                             {"deaf", false}};
}

// A guild as READY and GUILD_CREATE carry it, with no channels or members.
inline boost::json::object guildEntryJson(const std::string& id, const std::string& name,
                                          boost::json::array emojis,
                                          boost::json::array stickers = {}) {
  // The one role reuses the guild id as its own id under the name @everyone; channels and members
  // start as empty arrays.
  return boost::json::object{
      {"id", id},
      {"properties", boost::json::object{{"id", id}, {"name", name}, {"owner_id", "1"}}},
      {"roles", boost::json::array{boost::json::object{{"id", id},
                                                       {"name", "@everyone"},
                                                       {"color", 0},
                                                       {"position", 0},
                                                       {"permissions", "0"}}}},
      {"channels", boost::json::array{}},
      {"members", boost::json::array{}},
      {"emojis", std::move(emojis)},
      {"stickers", std::move(stickers)},
      {"joined_at", "2024-01-01T00:00:00.000Z"},
      {"unavailable", false}};
}

}  // namespace nerix::test
