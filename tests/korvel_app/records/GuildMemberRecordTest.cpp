/*
 * Unit tests for GuildMemberRecord, parsed for guild 100 through a fixture whose context holds a
 * MapUserCache and current user 7. They check that the nested user is stored once in the cache and
 * shared between members, and that roles and colour are resolved against a separately parsed
 * GuildRecord. They also check that partial updates ignore null, and that malformed payloads raise
 * a JsonTypeError naming the member.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>

#include "korvel_app/records/ExpectRejected.hpp"
#include "korvel_app/records/MapUserCache.hpp"
#include "lib/NerixError.hpp"
#include "records/GuildMemberRecord.hpp"

namespace nerix {
namespace {

// Roles are listed out of order and include 999, which the guild below does not define.
const char* const kMember = R"({
  "user": {"id": "7", "username": "neo", "discriminator": "0001"},
  "nick": "The One", "avatar": "av", "banner": null, "accent_color": 255,
  "roles": ["202", "201", "999"], "joined_at": "2024-01-01T00:00:00Z", "mute": true,
  "deaf": false, "communication_disabled_until": "2024-01-02T00:00:00Z", "profile_flags": 2
})";

// Roles 201 and 202 share position 3, and 201 has colour 0; role 100 matches the guild id and acts
// as @everyone.
const char* const kGuildWithRoles = R"({"id": "100", "name": "Zion", "roles": [
  {"id": "100", "name": "@everyone", "color": 65280, "position": 0, "permissions": "0"},
  {"id": "201", "name": "A", "color": 0, "position": 3, "permissions": "0"},
  {"id": "202", "name": "B", "color": 16711680, "position": 3, "permissions": "0"},
  {"id": "203", "name": "C", "color": 255, "position": 9, "permissions": "0"}
]})";

class GuildMemberRecordTest : public ::testing::Test {
 protected:
  GuildMemberRecordTest() {
    context.instanceId = "nerix.test";
    context.currentUserId = Snowflake(7);
    context.users = &users;
  }
  GuildMemberRecord member(const char* json) {
    return GuildMemberRecord::fromJson(boost::json::parse(json), Snowflake(100), context);
  }

  MapUserCache users;
  RecordContext context;
  const GuildRecord guild =
      GuildRecord::fromJson(boost::json::parse(kGuildWithRoles), "nerix.test");
};

TEST_F(GuildMemberRecordTest, BuildsFromFullAndMinimalPayloadsSharingTheCachedUser) {
  const auto full = member(kMember);
  EXPECT_EQ(full.guildId(), Snowflake(100));
  EXPECT_EQ(full.nick(), "The One");
  EXPECT_FALSE(full.banner());
  EXPECT_EQ(full.accentColor(), 255);
  // Roles come back sorted by ascending id.
  EXPECT_EQ(full.roles(), (std::vector<Snowflake>{Snowflake(201), Snowflake(202), Snowflake(999)}));
  EXPECT_EQ(full.joinedAt(), 1704067200000);
  EXPECT_TRUE(full.mute());
  // The user went into the cache, and a second member of the user shares that record.
  EXPECT_EQ(users.getUser(Snowflake(7)), full.user());
  // A second member of user 7, in another guild: the cache already holds that user, so the record
  // reuses it and the changed username is never put, leaving one put.
  const auto other = GuildMemberRecord::fromJson(
      boost::json::parse(R"({"user": {"id": "7", "username": "changed"}})"), Snowflake(300),
      context);
  EXPECT_EQ(other.user(), full.user());
  EXPECT_EQ(users.puts(), 1);

  // Absent members fall back to empty, false or 0.
  EXPECT_FALSE(other.nick());
  EXPECT_TRUE(other.roles().empty());
  EXPECT_FALSE(other.mute());
  EXPECT_FALSE(other.deaf());
  EXPECT_EQ(other.profileFlags(), 0);
  EXPECT_FALSE(other.communicationDisabledUntil());
  EXPECT_TRUE(GuildMemberRecord::fromJson(full.toJSON(), Snowflake(100), context).equals(full));
}

TEST_F(GuildMemberRecordTest, DerivesFlagsTimeoutRolesAndColour) {
  const auto full = member(kMember);
  EXPECT_FALSE(full.isAvatarUnset());
  EXPECT_TRUE(full.isBannerUnset());
  EXPECT_TRUE(full.isCurrentUser(Snowflake(7)));
  EXPECT_FALSE(full.isCurrentUser(Snowflake(8)));
  EXPECT_TRUE(full.isTimedOut(1704067200000));
  // Here now equals the timeout's end exactly, so the member no longer counts as timed out.
  EXPECT_FALSE(full.isTimedOut(1704153600000));  // the timeout's end is not later than now

  // Position descending, ties by id; the unknown role 999 is left out.
  const auto sorted = full.getSortedRoles(guild);
  ASSERT_EQ(sorted.size(), 2u);
  // 201 and 202 tie on position 3, so the lower id comes first.
  EXPECT_EQ(sorted[0]->id(), Snowflake(201));
  EXPECT_EQ(sorted[1]->id(), Snowflake(202));

  struct Case {
    std::vector<Snowflake> roles;
    std::optional<std::string> colour;
  };
  // The colour comes from the highest-positioned role with a non-zero colour, given as rgb text;
  // for example, 16711680 becomes rgb(255, 0, 0) and 255 becomes rgb(0, 0, 255).
  const Case cases[] = {
      {{Snowflake(201), Snowflake(202)}, "rgb(255, 0, 0)"},  // 201 has no colour
      {{Snowflake(202), Snowflake(203)}, "rgb(0, 0, 255)"},  // 203 is higher
      {{Snowflake(201)}, "rgb(0, 255, 0)"},                  // falls back to @everyone
      {{}, "rgb(0, 255, 0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(full.withRoles(c.roles).getColorString(guild), c.colour);
  // When no role has a colour, not even @everyone, the result is nullopt rather than a default.
  const auto colourless = GuildRecord::fromJson(
      boost::json::parse(R"({"id":"100","name":"x","roles":[{"id":"100","color":0}]})"), "x");
  EXPECT_EQ(full.getColorString(colourless), std::nullopt);
}

// Null values are skipped, duplicate role ids collapse to one, and an empty partial gives an equal
// record.
TEST_F(GuildMemberRecordTest, UpdatesTakeValuesOnly) {
  const auto base = member(kMember);
  struct Case {
    const char* partial;
    std::function<void(const GuildMemberRecord&)> check;
  };
  const Case cases[] = {
      {R"({"nick": null})", [](const auto& m) { EXPECT_EQ(m.nick(), "The One"); }},
      {R"({"nick": "Neo"})", [](const auto& m) { EXPECT_EQ(m.nick(), "Neo"); }},
      {R"({"roles": ["5", "5"]})",
       [](const auto& m) { EXPECT_EQ(m.roles(), std::vector<Snowflake>{Snowflake(5)}); }},
      {R"({"communication_disabled_until": "2030-01-01T00:00:00Z"})",
       [](const auto& m) { EXPECT_TRUE(m.isTimedOut(1704067200000)); }},
      {R"({"mute": false, "profile_flags": 1})",
       [](const auto& m) {
         EXPECT_FALSE(m.mute());
         // profile_flags 1 makes the avatar count as unset.
         EXPECT_TRUE(m.isAvatarUnset());
       }},
      {R"({})", [&](const auto& m) { EXPECT_TRUE(m.equals(base)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.partial);
    c.check(base.withUpdates(boost::json::parse(c.partial), context));
  }
}

TEST_F(GuildMemberRecordTest, RejectsMalformedPayloadsNamingTheMember) {
  struct Case {
    const char* json;
    const char* member;
  };
  const Case cases[] = {
      {R"({"nick": "x"})", "user"},
      {R"({"user": "7"})", "user"},
      {R"({"user": {"username": "x"}})", "id"},
      {R"({"user": {"id": "7", "username": "neo"}, "roles": "201"})", "roles"},
      {R"({"user": {"id": "7", "username": "neo"}, "joined_at": 5})", "joined_at"},
      {R"({"user": {"id": "7", "username": "neo"}, "mute": "yes"})", "mute"},
  };
  // Both a missing user and a user given as a string name the member "user".
  testing::expectRejected(cases, [&](const char* json) { member(json); });
}

}  // namespace
}  // namespace nerix
