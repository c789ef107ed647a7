/*
 * Tests ProfileRecord parsing and round trips, and how getEffectiveProfile lays the guild member
 * profile over the user profile. The flags passed to getEffectiveProfile can drop the banner.
 * withGuildId and withUpdates are checked to return new records, leaving the original unchanged
 * and sharing lists that the update did not touch. Malformed payloads are rejected, including
 * members nested inside user_profile.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "constants/GuildEnumerations.hpp"
#include "korvel_app/records/ExpectRejected.hpp"
#include "lib/NerixError.hpp"
#include "records/ProfileRecord.hpp"

namespace nerix {
namespace {

const char* const kProfile = R"({
  "user": {"id": "7", "username": "neo"},
  "user_profile": {"bio": "global bio", "banner": "gb", "banner_color": 1, "pronouns": "he",
                   "accent_color": 2},
  "guild_member_profile": {"bio": "guild bio", "banner": null, "banner_color": 9,
                           "pronouns": null, "accent_color": null},
  "timezone_offset": 60, "mutual_friends": [{"id": "8"}], "mutual_guilds": [],
  "connected_accounts": null
})";

// Parses against guild 100 unless the test passes another guild or none.
ProfileRecord profile(const char* json, std::optional<Snowflake> guildId = Snowflake(100)) {
  return ProfileRecord::fromJson(boost::json::parse(json), guildId, "nerix.test");
}

TEST(ProfileRecord, BuildsFromFullAndMinimalPayloads) {
  const auto full = profile(kProfile);
  EXPECT_EQ(full.userId(), Snowflake(7));
  EXPECT_EQ(full.guildId(), Snowflake(100));
  EXPECT_EQ(full.userProfile().bio, "global bio");
  ASSERT_TRUE(full.guildMemberProfile());
  EXPECT_EQ(full.guildMemberProfile()->bannerColor, 9);
  EXPECT_EQ(full.timezoneOffset(), 60);
  ASSERT_NE(full.mutualFriends(), nullptr);
  EXPECT_EQ(full.mutualFriends()->size(), 1u);
  EXPECT_EQ(full.connectedAccounts(), nullptr);
  EXPECT_TRUE(ProfileRecord::fromJson(full.toJSON(), Snowflake(100), "nerix.test").equals(full));

  // A bare user_id is accepted in place of an embedded user object.
  const auto minimal = profile(R"({"user_id": "7"})", std::nullopt);
  EXPECT_FALSE(minimal.guildId());
  EXPECT_FALSE(minimal.guildMemberProfile());
  EXPECT_EQ(minimal.mutualGuilds(), nullptr);
  // With no member profile, the effective profile is just the user profile.
  EXPECT_EQ(minimal.getEffectiveProfile(), minimal.userProfile());
  EXPECT_TRUE(
      ProfileRecord::fromJson(minimal.toJSON(), std::nullopt, "nerix.test").equals(minimal));
}

TEST(ProfileRecord, MergesTheGuildMemberProfileOverTheUserProfile) {
  const auto full = profile(kProfile);
  struct Case {
    std::int32_t flags;
    std::optional<std::string> banner;
    std::optional<std::int32_t> bannerColor;
  };
  // Values that are not null in the member profile win: the guild bio and banner color 9. Null
  // members fall back to the user profile, so pronouns stay he and accent stays 2, and the banner
  // stays gb. AVATAR_UNSET leaves the banner alone, while BANNER_UNSET removes both banner and
  // bannerColor.
  const Case cases[] = {
      {0, "gb", 9},
      {GuildMemberProfileFlags::AVATAR_UNSET, "gb", 9},
      {GuildMemberProfileFlags::BANNER_UNSET, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto effective = full.getEffectiveProfile(c.flags);
    EXPECT_EQ(effective.bio, "guild bio");
    EXPECT_EQ(effective.pronouns, "he");  // the member profile has none
    EXPECT_EQ(effective.accentColor, 2);
    EXPECT_EQ(effective.banner, c.banner);
    EXPECT_EQ(effective.bannerColor, c.bannerColor);
  }
  // withGuildId returns a copy with the new guild, and full still reports guild 100.
  const auto moved = full.withGuildId(Snowflake(200));
  EXPECT_EQ(moved.guildId(), Snowflake(200));
  EXPECT_FALSE(moved.equals(full));
  EXPECT_EQ(full.guildId(), Snowflake(100));

  // Here null clears a member, so guild_member_profile and timezone_offset become empty, and
  // mutual_guilds is replaced with one entry.
  const auto updated = full.withUpdates(boost::json::parse(
      R"({"guild_member_profile": null, "timezone_offset": null, "mutual_guilds": [{"id": "1"}]})"));
  EXPECT_FALSE(updated.guildMemberProfile());
  EXPECT_FALSE(updated.timezoneOffset());
  EXPECT_EQ(updated.mutualGuilds()->size(), 1u);
  EXPECT_EQ(updated.mutualFriends(), full.mutualFriends());  // shared, not copied
  EXPECT_TRUE(full.withUpdates(boost::json::parse("{}")).equals(full));
}

TEST(ProfileRecord, RejectsMalformedPayloadsNamingTheMember) {
  struct Case {
    const char* json;
    const char* member;
  };
  // Each payload pairs with the member its failure concerns. The user object needs an id, and bio
  // is checked inside user_profile.
  const Case cases[] = {
      {R"({})", "user_id"},
      {R"({"user": {"username": "x"}})", "id"},
      {R"({"user_id": "7", "user_profile": {"bio": 3}})", "bio"},
      {R"({"user_id": "7", "mutual_friends": {}})", "mutual_friends"},
      {R"({"user_id": "7", "timezone_offset": "UTC"})", "timezone_offset"},
  };
  testing::expectRejected(cases, [&](const char* json) { profile(json); });
}

}  // namespace
}  // namespace nerix
