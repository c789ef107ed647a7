/*
 * Unit tests for GuildRecord and its roles, parsed from inline JSON with a fixed instance id. They
 * cover both normal and ready-event payloads and the round trip through toJSON. They also cover
 * the limits and notification level derived from features and member count, partial updates that
 * treat key and value members differently, role edits that each return a new record, and rejection
 * of malformed payloads through a JsonTypeError naming the member.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "constants/MessageNotifications.hpp"
#include "korvel_app/records/ExpectRejected.hpp"
#include "lib/NerixError.hpp"
#include "records/GuildRecord.hpp"

namespace nerix {
namespace {

// Features contain a duplicate, and role 201 has a hoist_position that differs from its position.
const char* const kGuild = R"({
  "id": "100", "name": "Zion", "icon": "ic", "banner": "bn", "banner_width": 960,
  "banner_height": 540, "splash": null, "splash_card_alignment": 2,
  "features": ["VERIFIED", "MORE_EMOJI", "VERIFIED"], "vanity_url_code": "zion",
  "owner_id": "7", "system_channel_id": "101", "system_channel_flags": 1,
  "rules_channel_id": null, "afk_channel_id": "102", "afk_timeout": 300,
  "verification_level": 2, "mfa_level": 1, "nsfw_level": 0, "explicit_content_filter": 2,
  "default_message_notifications": 0, "disabled_operations": 4,
  "joined_at": "2024-01-01T00:00:00.000Z", "message_history_cutoff": "2023-01-01T00:00:00Z",
  "member_count": 12,
  "roles": [
    {"id": "100", "name": "@everyone", "color": 0, "position": 0, "permissions": "1024",
     "hoist": false, "mentionable": false},
    {"id": "201", "name": "Crew", "color": 16711680, "position": 2, "hoist_position": 5,
     "permissions": "2048", "hoist": true, "mentionable": true}
  ]
})";

GuildRecord guild(const char* json) {
  return GuildRecord::fromJson(boost::json::parse(json), "nerix.test");
}

TEST(GuildRecord, BuildsFromFullAndMinimalPayloads) {
  const auto full = guild(kGuild);
  EXPECT_EQ(full.name(), "Zion");
  EXPECT_EQ(full.bannerWidth(), 960);
  EXPECT_EQ(full.splashCardAlignment(), 2);
  // Features are deduplicated and sorted, so VERIFIED appears once, after MORE_EMOJI.
  EXPECT_EQ(full.features(), (std::vector<std::string>{"MORE_EMOJI", "VERIFIED"}));
  EXPECT_EQ(full.ownerId(), Snowflake(7));
  EXPECT_FALSE(full.rulesChannelId());
  // A guild's joinedAt stays as the ISO text, unlike the millisecond values of channels and
  // members.
  EXPECT_EQ(full.joinedAt(), "2024-01-01T00:00:00.000Z");
  ASSERT_EQ(full.roles().size(), 2u);
  const auto crew = full.getRole(Snowflake(201));
  ASSERT_NE(crew, nullptr);
  EXPECT_EQ(crew->guildId(), Snowflake(100));
  EXPECT_EQ(crew->permissions(), 2048u);
  // effectiveHoistPosition uses hoist_position 5 when it is set; @everyone (id 100, the guild id)
  // gets 0.
  EXPECT_EQ(crew->effectiveHoistPosition(), 5);
  EXPECT_FALSE(crew->isEveryone());
  EXPECT_TRUE(full.getRole(Snowflake(100))->isEveryone());
  EXPECT_EQ(full.getRole(Snowflake(100))->effectiveHoistPosition(), 0);
  EXPECT_EQ(full.getRole(Snowflake(999)), nullptr);
  // Roles come back as a map keyed by id, permissions as decimal text.
  const auto json = full.toJSON();
  // Roles serialise as an object keyed by id, while features stay an array.
  EXPECT_EQ(json.at("roles").at("201").at("permissions"), "2048");
  EXPECT_TRUE(json.at("features").is_array());
  EXPECT_TRUE(GuildRecord::fromJson(json, "nerix.test").equals(full));

  // With only id and name, optional members stay empty and counts and alignment read as 0.
  const auto minimal = guild(R"({"id": "5", "name": "Min"})");
  EXPECT_FALSE(minimal.icon());
  EXPECT_TRUE(minimal.features().empty());
  EXPECT_TRUE(minimal.roles().empty());
  EXPECT_EQ(minimal.memberCount(), 0);
  EXPECT_EQ(minimal.splashCardAlignment(), 0);
  EXPECT_FALSE(minimal.unavailable());
  EXPECT_TRUE(GuildRecord::fromJson(minimal.toJSON(), "nerix.test").equals(minimal));
}

// A ready payload keeps name, owner and features under properties, while joined_at, member_count
// and roles sit at the top level.
TEST(GuildRecord, BuildsFromGuildReadyData) {
  const auto ready = boost::json::parse(R"({
    "id": "100", "joined_at": "2024-02-02T00:00:00Z", "unavailable": false, "member_count": 300,
    "properties": {"id": "100", "name": "Zion", "owner_id": "7", "features": []},
    "roles": [{"id": "100", "name": "@everyone", "permissions": "1024"}]
  })");
  const auto record = GuildRecord::fromGuildReadyData(ready, "nerix.test");
  EXPECT_EQ(record.name(), "Zion");
  EXPECT_EQ(record.joinedAt(), "2024-02-02T00:00:00Z");
  EXPECT_EQ(record.memberCount(), 300);
  ASSERT_EQ(record.roles().size(), 1u);
  EXPECT_TRUE(record.roles()[0]->isEveryone());
  // Without properties the payload is rejected, unless it is marked unavailable; that case still
  // yields a record carrying the id.
  EXPECT_THROW(GuildRecord::fromGuildReadyData(boost::json::parse(R"({"id":"1"})"), "x"),
               JsonTypeError);
  const auto unavailable =
      GuildRecord::fromGuildReadyData(boost::json::parse(R"({"id":"1","unavailable":true})"), "x");
  EXPECT_TRUE(unavailable.unavailable());
  EXPECT_EQ(unavailable.id(), Snowflake(1));
}

// More than 250 members, or either large-guild feature, makes a guild large. A large guild whose
// default is 0 reports ONLY_MENTIONS as effective with the override active, while defaults 1 and 2
// give ONLY_MENTIONS with no override.
TEST(GuildRecord, DerivesLimitsSizeAndNotificationLevel) {
  struct Case {
    const char* features;
    std::int64_t memberCount;
    int defaultNotifications;
    std::int32_t staticEmojis;
    std::int32_t stickers;
    bool large;
    int effective;
    bool overrideActive;
  };
  using MN = std::int32_t;
  // With both MORE_EMOJI and UNLIMITED_EMOJI the limit is 250, so MORE_EMOJI wins; UNLIMITED_EMOJI
  // alone gives UNLIMITED. Animated and static limits match in every row.
  const Case cases[] = {
      {"[]", 250, 0, 50, 50, false, 0, false},
      {"[]", 251, 0, 50, 50, true, MessageNotifications::ONLY_MENTIONS, true},
      {"[]", 251, 2, 50, 50, true, MessageNotifications::ONLY_MENTIONS, false},
      {R"(["MORE_EMOJI","UNLIMITED_EMOJI"])", 1, 0, 250, 50, false, 0, false},
      {R"(["UNLIMITED_EMOJI","UNLIMITED_STICKERS"])", 1, 0, GuildRecord::UNLIMITED,
       GuildRecord::UNLIMITED, false, 0, false},
      {R"(["MORE_STICKERS"])", 1, 0, 50, 250, false, 0, false},
      {R"(["LARGE_GUILD_OVERRIDE"])", 3, 0, 50, 50, true, MessageNotifications::ONLY_MENTIONS,
       true},
      {R"(["VERY_LARGE_GUILD"])", 3, 1, 50, 50, true, MessageNotifications::ONLY_MENTIONS, false},
      // An unknown (negative) count keeps the guild's default.
      {R"(["VERY_LARGE_GUILD"])", -1, 0, 50, 50, true, 0, true},
  };
  for (const auto& c : cases) {
    // The payload is built from the row so that only features, member count and default
    // notifications vary.
    const auto json = std::string(R"({"id":"1","name":"g","features":)") + c.features +
                      R"(,"member_count":)" + std::to_string(c.memberCount) +
                      R"(,"default_message_notifications":)" +
                      std::to_string(c.defaultNotifications) + "}";
    SCOPED_TRACE(json);
    const auto record = guild(json.c_str());
    EXPECT_EQ(record.maxStaticEmojis(), c.staticEmojis);
    EXPECT_EQ(record.maxAnimatedEmojis(), c.staticEmojis);
    EXPECT_EQ(record.maxStickers(), c.stickers);
    EXPECT_EQ(record.isLargeGuild(), c.large);
    EXPECT_EQ(record.effectiveMessageNotifications(), static_cast<MN>(c.effective));
    EXPECT_EQ(record.isNotificationOverrideActive(), c.overrideActive);
  }
  const auto full = guild(kGuild);
  EXPECT_TRUE(full.isOwner(Snowflake(7)));
  EXPECT_FALSE(full.isOwner(Snowflake(8)));
  // With no user given, nobody is the owner.
  EXPECT_FALSE(full.isOwner(std::nullopt));
  // Id 100 shifted right 22 bits is 0, so createdAt is the bare offset.
  EXPECT_EQ(full.createdAt(), 1420070400000);
  // A member count that is not a number counts as 0.
  EXPECT_EQ(guild(R"({"id":"1","name":"g","member_count":"many"})").memberCount(), 0);
}

// withUpdates returns a new record, and base keeps its old name; joined_at, id and roles in a
// partial are ignored.
TEST(GuildRecord, UpdatesMembersAndRoles) {
  const auto base = guild(kGuild);
  const auto updated = base.withUpdates(boost::json::parse(R"({
    "name": "Zion 2", "icon": null, "features": ["BANNER"], "message_history_cutoff": null,
    "joined_at": "2030-01-01T00:00:00Z", "id": "999", "roles": [], "member_count": 500
  })"));
  EXPECT_EQ(updated.name(), "Zion 2");
  EXPECT_EQ(updated.icon(), "ic");  // a value member: null does not clear
  EXPECT_EQ(updated.features(), std::vector<std::string>{"BANNER"});
  EXPECT_FALSE(updated.messageHistoryCutoff());    // a key member: null clears
  EXPECT_EQ(updated.joinedAt(), base.joinedAt());  // kept
  EXPECT_EQ(updated.id(), base.id());              // kept
  EXPECT_EQ(updated.roles().size(), 2u);           // kept
  EXPECT_EQ(updated.memberCount(), 500);
  EXPECT_EQ(base.name(), "Zion");

  const auto newRole = std::make_shared<const GuildRoleRecord>(GuildRoleRecord::fromJson(
      boost::json::parse(R"({"id":"150","name":"New","permissions":"1"})"), Snowflake(100),
      "nerix.test"));
  const auto added = base.addRole(newRole);
  EXPECT_EQ(added.roles().size(), 3u);
  // A new role is appended after the existing ones, and getRole returns the same shared pointer.
  EXPECT_EQ(added.roles().back()->id(), Snowflake(150));  // a new role comes last
  EXPECT_EQ(added.getRole(Snowflake(150)), newRole);
  EXPECT_EQ(added.removeRole(Snowflake(150)).roles().size(), 2u);
  const auto renamed = std::make_shared<const GuildRoleRecord>(
      base.getRole(Snowflake(201))
          ->withUpdates(boost::json::parse(R"({"name":"Ops","hoist_position":null})")));
  // A null hoist_position clears it, so the effective value falls back to position 2.
  EXPECT_EQ(renamed->hoistPosition(), std::nullopt);
  EXPECT_EQ(renamed->effectiveHoistPosition(), 2);
  EXPECT_EQ(base.updateRole(renamed).getRole(Snowflake(201))->name(), "Ops");
  // Updating a role the guild lacks changes nothing.
  EXPECT_TRUE(base.updateRole(newRole).equals(base));
  EXPECT_TRUE(base.withRoles({}).roles().empty());
  // Roles take part in equality, so an empty role list makes the records differ.
  EXPECT_FALSE(base.withRoles({}).equals(base));
}

// The cases include members nested inside a role, which are named on their own.
TEST(GuildRecord, RejectsMalformedPayloadsNamingTheMember) {
  struct Case {
    const char* json;
    const char* member;
  };
  const Case cases[] = {
      {R"({"name": "x"})", "id"},
      {R"({"id": "1", "name": 3})", "name"},
      {R"({"id": "1", "features": "MORE_EMOJI"})", "features"},
      {R"({"id": "1", "owner_id": "seven"})", "owner_id"},
      {R"({"id": "1", "roles": 4})", "roles"},
      {R"({"id": "1", "roles": [{"id": "2", "permissions": "all"}]})", "permissions"},
      {R"({"id": "1", "roles": [{"id": "2", "color": "red"}]})", "color"},
  };
  testing::expectRejected(cases, [&](const char* json) { guild(json); });
}

}  // namespace
}  // namespace nerix
