/*
 * Generates a synthetic READY payload as JSON text from a ReadyShape of counts, and
 * midSizedAccount is one preset shape. generateReadyText builds the user list first. Then, for
 * each guild, it builds the roles, the channels with their permission overwrites, and the members.
 * Private channels, relationships and fixed settings follow, and the whole object is serialized.
 * Ids come from idOf, which gives each kind its own numeric band, and every cross-reference
 * (overwrite targets, channel parents, member roles and users) uses the same index arithmetic as
 * the thing it names. Nothing is random, so a given shape always yields the same text.
 */
#include "ReadyGenerator.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <cstdint>

namespace bench {

// 5000 members over 20 guilds gives 250 members per guild.
ReadyShape midSizedAccount() {
  ReadyShape shape;
  shape.guilds = 20;
  shape.channelsPerGuild = 50;
  shape.rolesPerGuild = 20;
  shape.overwritesPerChannel = 5;
  shape.privateChannels = 100;
  shape.members = 5000;
  shape.users = 3000;
  shape.relationships = 50;
  return shape;
}

namespace {

using boost::json::array;
using boost::json::object;

// Ids well apart per kind, each a valid snowflake text.
std::string idOf(std::uint64_t kind, std::uint64_t index) {
  // The id is the band base plus kind × 10,000,000,000 plus index: kind 3 with index 2005 gives
  // 100,000,030,000,002,005. Indexes must stay under 10,000,000,000 to remain in their kind's
  // band.
  return std::to_string(100000000000000000ULL + kind * 10000000000ULL + index);
}

object userJson(std::uint64_t index) {
  return object{{"id", idOf(1, index)}, {"username", "user" + std::to_string(index)},
                {"discriminator", "0"}, {"global_name", "User " + std::to_string(index)},
                {"avatar", nullptr},    {"flags", 0}};
}

object memberJson(std::uint64_t userIndex, const std::string& guildRole) {
  return object{{"user", userJson(userIndex)},
                {"roles", array{guildRole}},
                {"nick", nullptr},
                {"joined_at", "2024-01-01T00:00:00.000Z"},
                {"mute", false},
                {"deaf", false}};
}

}  // namespace

std::string generateReadyText(const ReadyShape& shape) {
  object ready;
  ready["session_id"] = "0123456789abcdef0123456789abcdef";
  ready["auth_session_id_hash"] = "hash";
  ready["user"] = userJson(0);
  // The current user gets id "1", outside every idOf band, and is not in the users list, which
  // starts at index 1.
  ready["user"].as_object()["id"] = "1";

  array users;
  users.reserve(static_cast<std::size_t>(shape.users));
  for (int i = 1; i <= shape.users; ++i) users.push_back(userJson(static_cast<std::uint64_t>(i)));
  ready["users"] = std::move(users);

  // Integer division drops any remainder, so 5001 members over 20 guilds is still 250 each; zero
  // guilds gives zero rather than dividing by zero.
  const int membersPerGuild = shape.guilds > 0 ? shape.members / shape.guilds : 0;
  array guilds;
  for (int g = 0; g < shape.guilds; ++g) {
    const auto guildId = idOf(2, static_cast<std::uint64_t>(g));
    array roles;
    for (int r = 0; r < shape.rolesPerGuild; ++r) {
      // Role 0 is @everyone and takes the guild's id; any other role r uses index g × 1000 + r, so
      // g = 2, r = 5 gives index 2005. More than 999 roles per guild would run into the next
      // guild's ids.
      const auto roleId = r == 0 ? guildId : idOf(3, static_cast<std::uint64_t>(g * 1000 + r));
      roles.push_back(object{{"id", roleId},
                             {"name", r == 0 ? "@everyone" : "role " + std::to_string(r)},
                             {"color", r * 1000},
                             {"position", r},
                             {"permissions", r == 0 ? "104324673" : std::to_string(1 << (r % 30))},
                             {"hoist", r % 5 == 0},
                             {"mentionable", false}});
    }
    array channels;
    for (int c = 0; c < shape.channelsPerGuild; ++c) {
      array overwrites;
      for (int o = 0; o < shape.overwritesPerChannel; ++o) {
        // Overwrite 0 targets @everyone; overwrite o targets the role with index o, which exists
        // only while o is below rolesPerGuild. Allow sets bit o % 20 and deny sets bit (o + 7) %
        // 20, so o = 2 allows 4 and denies 512.
        const auto target = o == 0 ? guildId : idOf(3, static_cast<std::uint64_t>(g * 1000 + o));
        overwrites.push_back(object{{"id", target},
                                    {"type", 0},
                                    {"allow", std::to_string(1 << (o % 20))},
                                    {"deny", std::to_string(1 << ((o + 7) % 20))}});
      }
      // Channels 0, 10, 20 and so on are type 4 categories, channels whose index ends in 9 are
      // type 2, and the rest are type 0.
      const bool category = c % 10 == 0;
      object channel{
          {"id", idOf(4, static_cast<std::uint64_t>(g * 1000 + c))},
          {"type", category ? 4 : (c % 10 == 9 ? 2 : 0)},
          {"name", "channel-" + std::to_string(c)},
          {"position", c},
          {"topic", category ? boost::json::value(nullptr)
                             : boost::json::value("Topic of channel " + std::to_string(c))},
          {"nsfw", false},
          {"last_message_id", idOf(5, static_cast<std::uint64_t>(g * 1000 + c))},
          {"permission_overwrites", std::move(overwrites)}};
      if (!category) {
        // Each non-category channel points to the category at (c / 10) × 10, so channel 23's
        // parent is channel 20 of the same guild.
        channel["parent_id"] = idOf(4, static_cast<std::uint64_t>(g * 1000 + (c / 10) * 10));
      }
      channels.push_back(std::move(channel));
    }
    array members;
    // Every member holds role index 1, which exists only when rolesPerGuild is at least 2.
    const auto firstRole = idOf(3, static_cast<std::uint64_t>(g * 1000 + 1));
    object me = memberJson(0, firstRole);
    // The first member is the current user, matched by its id "1".
    me["user"].as_object()["id"] = "1";
    members.push_back(std::move(me));
    for (int m = 1; m < membersPerGuild; ++m) {
      // Members wrap around the user list: with 250 per guild and 3000 users, guild 0 takes users
      // 2 to 250, and guild 12 starts again at user 2.
      const auto userIndex =
          static_cast<std::uint64_t>(1 + (g * membersPerGuild + m) % shape.users);
      members.push_back(memberJson(userIndex, firstRole));
    }
    guilds.push_back(
        object{{"id", guildId},
               {"properties", object{{"id", guildId},
                                     {"name", "Guild " + std::to_string(g)},
                                     {"owner_id", idOf(1, static_cast<std::uint64_t>(g + 1))},
                                     {"icon", nullptr},
                                     {"features", array{"COMMUNITY"}},
                                     {"verification_level", 1},
                                     {"mfa_level", 0},
                                     {"member_count", membersPerGuild}}},
               {"roles", std::move(roles)},
               {"channels", std::move(channels)},
               {"members", std::move(members)},
               {"emojis", array{}},
               {"stickers", array{}},
               {"joined_at", "2024-01-01T00:00:00.000Z"},
               {"unavailable", false}});
  }
  ready["guilds"] = std::move(guilds);

  array privateChannels;
  for (int p = 0; p < shape.privateChannels; ++p) {
    // Every tenth private channel (p = 0, 10, and so on) is a type 3 group with a second
    // recipient; the rest are type 1 with one recipient.
    const bool group = p % 10 == 0;
    array recipients{userJson(static_cast<std::uint64_t>(1 + p % shape.users))};
    if (group)
      recipients.push_back(userJson(static_cast<std::uint64_t>(1 + (p + 7) % shape.users)));
    privateChannels.push_back(object{{"id", idOf(6, static_cast<std::uint64_t>(p))},
                                     {"type", group ? 3 : 1},
                                     {"recipients", std::move(recipients)},
                                     {"last_message_id", idOf(7, static_cast<std::uint64_t>(p))}});
  }
  ready["private_channels"] = std::move(privateChannels);

  array relationships;
  for (int r = 0; r < shape.relationships; ++r) {
    const auto index = static_cast<std::uint64_t>(1 + r);
    // Relationships cover users 1 up to the relationships count; every tenth is type 2 and the
    // rest are type 1.
    relationships.push_back(
        object{{"id", idOf(1, index)}, {"type", r % 10 == 0 ? 2 : 1}, {"user", userJson(index)}});
  }
  ready["relationships"] = std::move(relationships);
  // Pins the first private channel, whose id is idOf(6, 0).
  ready["pinned_dms"] = array{idOf(6, 0)};
  ready["user_settings"] =
      object{{"status", "online"}, {"locale", "en-US"}, {"guild_folders", array{}}};
  ready["read_states"] = array{};
  ready["presences"] = array{};
  return boost::json::serialize(ready);
}

}  // namespace bench
