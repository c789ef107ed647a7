/*
 * Checks how PermissionUtils turns roles, overwrites, ownership and the two-factor rule into
 * permission sets, and how it ranks roles and members. A parameterised table builds a fresh world
 * for each Scenario. It checks the direct computation for the guild and for channel 300, and
 * checks that the current user's cache gives the same answers. Further fixtures cover the
 * two-factor rule for other users, contexts that grant nothing, previews, converting names to a
 * decimal set, and role-hierarchy decisions such as isRoleHigher, getHighestRole, canManageTarget
 * and canManageRole.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "PermissionWorld.hpp"
#include "constants/ChannelTypes.hpp"

namespace nerix {
namespace {

using namespace Permissions;
using PermissionUtils::RolePermissions;
using test::channelJson;
using test::EVERYONE;
using test::guildJson;
using test::memberJson;
using test::overwriteJson;
using test::roleJson;
using test::sf;

// The set expected when the two-factor rule withholds the elevated bits from someone who would
// otherwise hold everything.
constexpr PermissionSet ELEVATED_OFF = ALL_PERMISSIONS & ~ELEVATED_PERMISSIONS;

// Describes one guild and channel setup for user 1, together with the guild and channel sets
// expected for it.
struct Scenario {
  std::string name;
  // When true, user 1 owns guild 100; otherwise user 9 owns it.
  bool owner = false;
  // When false, role 100 is left out of the guild, so @everyone has no role record.
  bool everyoneRole = true;
  // Nullopt: the member record is unknown.
  std::optional<std::vector<std::string>> memberRoles = std::vector<std::string>{};
  // The overwrites placed on channel 300.
  boost::json::array overwrites;
  // Written into the guild's mfa_level field; a value of 1 turns on the two-factor rule in these
  // scenarios.
  int mfaLevel = 0;
  // Whether user 1 has two-factor authentication turned on.
  bool myTwoFactor = true;
  PermissionSet inGuild = 0;
  PermissionSet inChannel = 0;
};

// Names the case instead of dumping its bytes.
void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

// Starts from the defaults (non-owner, @everyone present, no member roles, no overwrites, no
// two-factor rule, two-factor on), then lets tweak change them.
Scenario scenario(std::string name, PermissionSet inGuild, PermissionSet inChannel,
                  const std::function<void(Scenario&)>& tweak = {}) {
  Scenario s;
  s.name = std::move(name);
  s.inGuild = inGuild;
  s.inChannel = inChannel;
  if (tweak) tweak(s);
  return s;
}

using Roles = std::vector<std::string>;

std::vector<Scenario> scenarios() {
  // Roles: 201 ADD_REACTIONS, 202 ATTACH_FILES, 203 ADMINISTRATOR, 204 KICK + MANAGE_MESSAGES.
  return {
      scenario("OwnerGetsEverythingWhateverTheOverwrites", ALL_PERMISSIONS, ALL_PERMISSIONS,
               [](Scenario& s) {
                 s.owner = true;
                 s.overwrites = {overwriteJson("100", 0, 0, VIEW_CHANNEL)};
               }),
      scenario("EveryoneRoleIsTheBase", EVERYONE, EVERYONE),
      scenario("MemberRolesAddTheirPermissions", EVERYONE | ADD_REACTIONS | ATTACH_FILES,
               EVERYONE | ADD_REACTIONS | ATTACH_FILES,
               [](Scenario& s) {
                 // Role 999 is not a role of the guild and adds nothing.
                 s.memberRoles = Roles{"201", "202", "999"};
               }),
      scenario("MissingEveryoneRoleStartsFromDefaults",
               DEFAULT_PERMISSIONS | KICK_MEMBERS | MANAGE_MESSAGES,
               DEFAULT_PERMISSIONS | KICK_MEMBERS | MANAGE_MESSAGES,
               [](Scenario& s) {
                 // Without role 100, the base is DEFAULT_PERMISSIONS, and role 204 adds its bits
                 // to that.
                 s.everyoneRole = false;
                 s.memberRoles = Roles{"204"};
               }),
      scenario("AdministratorIgnoresEveryOverwrite", ALL_PERMISSIONS, ALL_PERMISSIONS,
               [](Scenario& s) {
                 s.memberRoles = Roles{"203"};
                 s.overwrites = {overwriteJson("100", 0, 0, VIEW_CHANNEL),
                                 overwriteJson("1", 1, 0, ALL_PERMISSIONS)};
               }),
      scenario("EveryoneOverwriteDeniesThenAllows", EVERYONE, READ_MESSAGE_HISTORY | SEND_MESSAGES,
               [](Scenario& s) {
                 // Worked example: EVERYONE loses VIEW_CHANNEL and gains SEND_MESSAGES. The
                 // expected set shows that what remains of EVERYONE is READ_MESSAGE_HISTORY.
                 s.overwrites = {overwriteJson("100", 0, SEND_MESSAGES, VIEW_CHANNEL)};
               }),
      scenario("AllowOfOneRoleWinsOverDenyOfAnother", EVERYONE | ADD_REACTIONS | ATTACH_FILES,
               EVERYONE | ADD_REACTIONS | ATTACH_FILES | SEND_MESSAGES,
               [](Scenario& s) {
                 s.memberRoles = Roles{"201", "202"};
                 // Role allows are combined before role denies are applied, so role 202's deny of
                 // SEND_MESSAGES does not cancel role 201's allow.
                 s.overwrites = {overwriteJson("201", 0, SEND_MESSAGES, 0),
                                 overwriteJson("202", 0, 0, SEND_MESSAGES)};
               }),
      scenario("RoleOverwriteWinsOverEveryoneOverwrite", EVERYONE | ADD_REACTIONS,
               EVERYONE | ADD_REACTIONS,
               [](Scenario& s) {
                 s.memberRoles = Roles{"201"};
                 // Role 201's allow of VIEW_CHANNEL undoes @everyone's deny, so the channel set
                 // equals the guild set.
                 s.overwrites = {overwriteJson("100", 0, 0, VIEW_CHANNEL),
                                 overwriteJson("201", 0, VIEW_CHANNEL, 0)};
               }),
      scenario("MemberDenyWinsOverRoleAllow", EVERYONE | ADD_REACTIONS, EVERYONE | ADD_REACTIONS,
               [](Scenario& s) {
                 s.memberRoles = Roles{"201"};
                 // Type 1 is a member overwrite, and it is applied after the role overwrites.
                 s.overwrites = {overwriteJson("201", 0, SEND_MESSAGES, 0),
                                 overwriteJson("1", 1, 0, SEND_MESSAGES)};
               }),
      scenario("MemberAllowWinsOverRoleDeny", EVERYONE | ADD_REACTIONS, EVERYONE | ADD_REACTIONS,
               [](Scenario& s) {
                 s.memberRoles = Roles{"201"};
                 // The member's allow of VIEW_CHANNEL restores what role 201 denied.
                 s.overwrites = {overwriteJson("201", 0, 0, VIEW_CHANNEL),
                                 overwriteJson("1", 1, VIEW_CHANNEL, 0)};
               }),
      scenario("OverwritesOfRolesTheMemberLacksDoNothing", EVERYONE | ADD_REACTIONS,
               EVERYONE | ADD_REACTIONS,
               [](Scenario& s) {
                 s.memberRoles = Roles{"201"};
                 s.overwrites = {overwriteJson("202", 0, SEND_MESSAGES, 0)};
               }),
      scenario("WithoutMemberRecordOnlyTheEveryoneOverwriteApplies", EVERYONE,
               EVERYONE | SEND_MESSAGES,
               [](Scenario& s) {
                 // With no member record, the guild set is still EVERYONE. Only @everyone's allow
                 // of SEND_MESSAGES applies; the role 201 and member overwrites, including the
                 // member overwrite's deny of VIEW_CHANNEL, are ignored.
                 s.memberRoles = std::nullopt;
                 s.overwrites = {overwriteJson("100", 0, SEND_MESSAGES, 0),
                                 overwriteJson("201", 0, ATTACH_FILES, 0),
                                 overwriteJson("1", 1, MANAGE_MESSAGES, VIEW_CHANNEL)};
               }),
      scenario("OwnerWithoutTwoFactorLosesElevatedPermissions", ELEVATED_OFF, ELEVATED_OFF,
               [](Scenario& s) {
                 // The guild requires two-factor authentication and the owner lacks it, so
                 // ownership yields only ELEVATED_OFF.
                 s.owner = true;
                 s.mfaLevel = 1;
                 s.myTwoFactor = false;
               }),
      scenario("AdministratorWithoutTwoFactorLosesElevatedPermissions", ELEVATED_OFF, ELEVATED_OFF,
               [](Scenario& s) {
                 s.memberRoles = Roles{"203"};
                 s.mfaLevel = 1;
                 s.myTwoFactor = false;
               }),
      scenario("TwoFactorKeepsElevatedPermissions", ALL_PERMISSIONS, ALL_PERMISSIONS,
               [](Scenario& s) {
                 // myTwoFactor keeps its default of true, so the owner keeps every bit.
                 s.owner = true;
                 s.mfaLevel = 1;
               }),
      scenario("GuildWithoutTwoFactorRuleKeepsThem", EVERYONE | KICK_MEMBERS | MANAGE_MESSAGES,
               EVERYONE | KICK_MEMBERS | MANAGE_MESSAGES,
               [](Scenario& s) {
                 // mfaLevel stays 0, so KICK_MEMBERS and MANAGE_MESSAGES survive even though user
                 // 1 has no two-factor authentication.
                 s.memberRoles = Roles{"204"};
                 s.myTwoFactor = false;
               }),
  };
}

class PermissionScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(PermissionScenarioTest, ComputesTheGuildAndChannelSets) {
  const Scenario& scenario = GetParam();
  // A new world is built for each scenario, so no state carries over from one case to the next.
  test::PermissionWorld world;
  world.signIn(test::meJson("1", scenario.myTwoFactor));
  // Roles 201 to 204 sit at positions 1 to 4. Role 100 is appended last only when the scenario
  // keeps it.
  boost::json::array roles{roleJson("201", ADD_REACTIONS, 1), roleJson("202", ATTACH_FILES, 2),
                           roleJson("203", ADMINISTRATOR, 3),
                           roleJson("204", KICK_MEMBERS | MANAGE_MESSAGES, 4)};
  if (scenario.everyoneRole) roles.push_back(roleJson("100", EVERYONE, 0));
  auto guild = guildJson("100", scenario.owner ? "1" : "9", roles);
  guild["mfa_level"] = scenario.mfaLevel;
  world.addGuild(guild);
  // With memberRoles empty, user 1 is still added as a member with no roles; only nullopt leaves
  // the member record out.
  if (scenario.memberRoles) {
    boost::json::array memberRoles;
    for (const auto& role : *scenario.memberRoles) memberRoles.push_back(boost::json::value(role));
    world.addMember("100", memberJson("1", memberRoles));
  }
  world.addChannel(channelJson("300", ChannelTypes::GUILD_TEXT, "100", scenario.overwrites));

  const auto sources = world.sources();
  const auto guildRecord = world.guilds.getGuild(sf("100"));
  const auto channel = world.channels.getChannel(sf("300"));
  EXPECT_EQ(PermissionUtils::computePermissions(sources, sf("1"), *guildRecord), scenario.inGuild);
  EXPECT_EQ(PermissionUtils::computePermissions(sources, sf("1"), *channel), scenario.inChannel);

  // The cache of the current user holds the same answers.
  world.permissions.handleConnectionOpen();
  EXPECT_EQ(world.permissions.getGuildPermissions(sf("100")), scenario.inGuild);
  EXPECT_EQ(world.permissions.getChannelPermissions(sf("300")), scenario.inChannel);
}

// The scenario names become the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, PermissionScenarioTest, ::testing::ValuesIn(scenarios()),
                         [](const auto& param) { return param.param.name; });

// User 1 has no two-factor authentication in a guild with mfa_level 1. Users 1 and 2 both hold
// role 201 (MODERATE_MEMBERS). Channel 300 lets @everyone send.
class PermissionUtilsTest : public ::testing::Test {
 protected:
  PermissionUtilsTest() {
    world.signIn(test::meJson("1", false));
    auto guild = guildJson("100", "9",
                           {roleJson("100", EVERYONE, 0), roleJson("201", MODERATE_MEMBERS, 1),
                            roleJson("202", ATTACH_FILES, 2)});
    guild["mfa_level"] = 1;
    world.addGuild(guild);
    world.addMember("100", memberJson("1", {"201"}));
    world.addMember("100", memberJson("2", {"201"}));
    world.addChannel(channelJson("300", ChannelTypes::GUILD_TEXT, "100",
                                 {overwriteJson("100", 0, SEND_MESSAGES, 0)}));
  }

  test::PermissionWorld world;
};

TEST_F(PermissionUtilsTest, AnotherUsersSetIsNeverReducedByTheTwoFactorRule) {
  const auto guild = world.guilds.getGuild(sf("100"));
  const auto sources = world.sources();
  // The current user lacks two-factor authentication: MODERATE_MEMBERS is withheld from them...
  EXPECT_FALSE(PermissionUtils::hasPermissions(sources, MODERATE_MEMBERS, sf("1"), *guild));
  // ...but not from the target whose set a timeout check reads.
  EXPECT_TRUE(PermissionUtils::hasPermissions(sources, MODERATE_MEMBERS, sf("2"), *guild));
  // And not from the current user when the check is switched off.
  PermissionUtils::ComputeOptions unchecked;
  // With checkElevated off, the two-factor rule is not applied even to the current user.
  unchecked.checkElevated = false;
  EXPECT_TRUE(
      PermissionUtils::hasPermissions(sources, MODERATE_MEMBERS, sf("1"), *guild, unchecked));
}

TEST_F(PermissionUtilsTest, PrivateChannelsAndUnknownGuildsGrantNothing) {
  // These sources are taken before the DM and channel 500 are added, and they still find both.
  const auto sources = world.sources();
  world.users.cacheUsers(boost::json::array{test::userJson("2", "bob")});
  auto dm = channelJson("400", ChannelTypes::DM);
  dm["recipients"] = boost::json::array{test::userJson("2", "bob")};
  world.addChannel(dm);
  EXPECT_EQ(
      PermissionUtils::computePermissions(sources, sf("1"), *world.channels.getChannel(sf("400"))),
      0u);
  // Channel 500 belongs to guild 777, which is not in the guild store, so the computed set is
  // empty.
  world.addChannel(channelJson("500", ChannelTypes::GUILD_TEXT, "777"));
  EXPECT_EQ(
      PermissionUtils::computePermissions(sources, sf("1"), *world.channels.getChannel(sf("500"))),
      0u);
  // Inputs built with no guild, channel or user give an empty set.
  EXPECT_EQ(PermissionUtils::computePermissions(PermissionUtils::PermissionInputs{}), 0u);
}

TEST_F(PermissionUtilsTest, PreviewsReplaceOverwritesAndRolesWithTheSameId) {
  const auto sources = world.sources();
  const auto channel = world.channels.getChannel(sf("300"));
  const auto guild = world.guilds.getGuild(sf("100"));
  PermissionUtils::PermissionPreview preview;
  // The @everyone overwrite now denies viewing instead of allowing to send; role 201 gains
  // ATTACH_FILES; a new member overwrite allows pinning.
  preview.overwrites = {PermissionOverwrite(sf("100"), 0, 0, VIEW_CHANNEL),
                        PermissionOverwrite(sf("2"), 1, PIN_MESSAGES, 0)};
  preview.roles = {RolePermissions{sf("201"), MODERATE_MEMBERS | ATTACH_FILES, 1}};
  PermissionUtils::ComputeOptions options;
  options.preview = &preview;
  // Without the preview: EVERYONE, plus SEND_MESSAGES from the stored @everyone overwrite, plus
  // MODERATE_MEMBERS from role 201.
  EXPECT_EQ(PermissionUtils::computePermissions(sources, sf("2"), *channel),
            EVERYONE | SEND_MESSAGES | MODERATE_MEMBERS);
  // With the preview, the VIEW_CHANNEL deny leaves READ_MESSAGE_HISTORY of EVERYONE, the
  // SEND_MESSAGES allow is gone, role 201 adds ATTACH_FILES, and the member overwrite adds
  // PIN_MESSAGES.
  EXPECT_EQ(PermissionUtils::computePermissions(sources, sf("2"), *channel, options),
            READ_MESSAGE_HISTORY | MODERATE_MEMBERS | ATTACH_FILES | PIN_MESSAGES);
  // A guild context takes the previewed roles and overwrites too.
  EXPECT_EQ(PermissionUtils::computePermissions(sources, sf("2"), *guild, options),
            READ_MESSAGE_HISTORY | MODERATE_MEMBERS | ATTACH_FILES | PIN_MESSAGES);
  // The stored records are untouched.
  EXPECT_EQ(PermissionUtils::computePermissions(sources, sf("2"), *guild),
            EVERYONE | MODERATE_MEMBERS);
}

// The names are combined into one set and written as a decimal string; the list deliberately
// includes a name that is not a permission.
TEST(PermissionNamesTest, NamesBecomeTheirDecimalSet) {
  const std::vector<std::string_view> names{"SEND_MESSAGES", "VIEW_CHANNEL", "NOT_A_PERMISSION",
                                            "PIN_MESSAGES"};
  EXPECT_EQ(PermissionUtils::permissionNamesToString(names), "2251799813688320");
  // An empty list gives "0".
  EXPECT_EQ(PermissionUtils::permissionNamesToString(std::vector<std::string>{}), "0");
  const std::vector<std::string> all{"UPDATE_RTC_REGION"};
  EXPECT_EQ(PermissionUtils::permissionNamesToString(all), "9007199254740992");
}

// Role hierarchy. Roles: @everyone 100 (0), 201 (1), 202 (2), 203 (2, after 202 by id), 204 (5).
class RoleHierarchyTest : public ::testing::Test {
 protected:
  // Roles 202 and 203 share position 2, and 203 is listed after 202. User 9 owns the guild.
  RoleHierarchyTest() {
    world.signIn(test::meJson("1"));
    world.addGuild(guildJson("100", "9",
                             {roleJson("100", 0, 0), roleJson("201", 0, 1), roleJson("202", 0, 2),
                              roleJson("203", 0, 2), roleJson("204", 0, 5)}));
  }

  // Replaces the user's member record in guild 100 with one that holds exactly these roles.
  void setRoles(const std::string& userId, boost::json::array roles) {
    world.addMember("100", memberJson(userId, std::move(roles)));
  }

  // Only the id is filled in, with permissions and position set to 0. The expectations therefore
  // show that rank comes from the guild's own role records, found by id.
  static std::optional<RolePermissions> role(const std::string& id) {
    if (id.empty()) return std::nullopt;
    return RolePermissions{sf(id), 0, 0};
  }

  test::PermissionWorld world;
};

TEST_F(RoleHierarchyTest, IsRoleHigherRanksByPositionThenGuildOrder) {
  struct Case {
    std::string user, role, other;
    bool expected;
  };
  // An empty id means "no role": any role outranks none, except that the owner (user 9) outranks
  // even role 204 with no role at all. Unknown role 999 ranks below known roles, and a role never
  // outranks itself.
  const std::vector<Case> cases{
      {"1", "204", "201", true},  {"1", "201", "204", false}, {"1", "203", "202", true},
      {"1", "202", "203", false}, {"1", "202", "202", false}, {"1", "201", "", true},
      {"1", "", "201", false},    {"9", "", "204", true},     {"1", "999", "201", false},
      {"1", "201", "999", true},
  };
  const auto guild = world.guilds.getGuild(sf("100"));
  for (const auto& c : cases) {
    EXPECT_EQ(PermissionUtils::isRoleHigher(*guild, sf(c.user), role(c.role), role(c.other)),
              c.expected)
        << c.user << " " << c.role << " over " << c.other;
  }
}

TEST_F(RoleHierarchyTest, HighestRoleTakesTheLaterOfEqualPositions) {
  // Role 999 is unknown and is skipped. Of 202 and 203 at position 2, 203 is listed later and
  // wins.
  setRoles("1", {"202", "203", "201", "999"});
  const auto highest = PermissionUtils::getHighestRole(world.sources(), sf("100"), sf("1"));
  ASSERT_TRUE(highest);
  EXPECT_EQ(highest->id, sf("203"));
  EXPECT_EQ(highest->position, 2);
  // A member who holds only an unknown role, or a user who has no member record, has no highest
  // role.
  setRoles("2", {"999"});
  EXPECT_FALSE(PermissionUtils::getHighestRole(world.sources(), sf("100"), sf("2")));
  EXPECT_FALSE(PermissionUtils::getHighestRole(world.sources(), sf("100"), sf("3")));
}

// The guild's role order is the order the service lists its roles in, not their ids: of two
// roles with one position, the one listed later ranks higher.
TEST_F(RoleHierarchyTest, EqualPositionsRankByTheGuildsListingNotByIds) {
  // Role 302 is listed before role 301, and both have position 2.
  world.addGuild(
      guildJson("300", "9", {roleJson("300", 0, 0), roleJson("302", 0, 2), roleJson("301", 0, 2)}));
  const auto guild = world.guilds.getGuild(sf("300"));
  // 301 outranks 302 because it is listed later, even though its id is smaller.
  EXPECT_TRUE(PermissionUtils::isRoleHigher(*guild, sf("1"), role("301"), role("302")));
  EXPECT_FALSE(PermissionUtils::isRoleHigher(*guild, sf("1"), role("302"), role("301")));
  world.addMember("300", memberJson("1", {"302", "301"}));
  EXPECT_EQ(PermissionUtils::getHighestRole(world.sources(), sf("300"), sf("1"))->id, sf("301"));

  // An updated role keeps its place; a new role comes last.
  const auto updated =
      guild
          ->addRole(std::make_shared<const GuildRoleRecord>(
              GuildRoleRecord::fromJson(roleJson("302", 8, 2), sf("300"), "localhost")))
          .addRole(std::make_shared<const GuildRoleRecord>(
              GuildRoleRecord::fromJson(roleJson("299", 0, 2), sf("300"), "localhost")));
  std::vector<Snowflake> order;
  for (const auto& r : updated.roles()) order.push_back(r->id());
  EXPECT_EQ(order, (std::vector<Snowflake>{sf("300"), sf("302"), sf("301"), sf("299")}));
  EXPECT_EQ(updated.getRole(sf("302"))->permissions(), 8u);
  // Role 299 is listed last, so it outranks 301 at the same position.
  EXPECT_TRUE(PermissionUtils::isRoleHigher(updated, sf("1"), role("299"), role("301")));
}

TEST_F(RoleHierarchyTest, ManagingTargetsNeedsAStrictlyHigherRole) {
  struct Case {
    std::string name;
    std::string owner;
    boost::json::array mine, theirs;
    bool targetKnown;
    bool expected;
  };
  // Management needs a strictly higher rank: equal positions refuse, and so does a member with no
  // roles, even against another member with no roles. Any role is enough against a member with no
  // roles or no record, and only the owner is beyond everyone's reach.
  const std::vector<Case> cases{
      {"owner manages anyone", "1", {}, {"204"}, true, true},
      {"nobody manages the owner", "2", {"204"}, {}, true, false},
      {"higher manages lower", "9", {"204"}, {"201"}, true, true},
      {"equal positions refuse", "9", {"202"}, {"203"}, true, false},
      {"any role manages a roleless member", "9", {"201"}, {}, true, true},
      {"any role manages an unknown member", "9", {"201"}, {}, false, true},
      {"roleless manages nobody", "9", {}, {}, true, false},
      {"lower manages nobody higher", "9", {"201"}, {"204"}, true, false},
  };
  for (const auto& c : cases) {
    // The guild is re-added on each pass so that each case can set its own owner.
    world.addGuild(guildJson("100", c.owner,
                             {roleJson("100", 0, 0), roleJson("201", 0, 1), roleJson("202", 0, 2),
                              roleJson("203", 0, 2), roleJson("204", 0, 5)}));
    setRoles("1", c.mine);
    // Removing user 2 first means an unknown-target case finds no leftover record from the case
    // before.
    world.members.handleMemberRemove(sf("100"), sf("2"));
    if (c.targetKnown) setRoles("2", c.theirs);
    EXPECT_EQ(PermissionUtils::canManageTarget(world.sources(), sf("100"), sf("2")), c.expected)
        << c.name;
  }
}

TEST_F(RoleHierarchyTest, ManagingRolesNeedsAHigherOwnRole) {
  struct Case {
    boost::json::array mine;
    std::string role;
    bool expected;
  };
  // The user's highest role must rank strictly above the role. Holding 204 does not let the user
  // manage 204 itself. Role 203 manages 202 because it is listed later, but 202 cannot manage 203.
  const std::vector<Case> cases{
      {{"204"}, "201", true}, {{"204"}, "204", false}, {{"202"}, "203", false},
      {{"203"}, "202", true}, {{}, "201", false},
  };
  for (const auto& c : cases) {
    setRoles("1", c.mine);
    EXPECT_EQ(PermissionUtils::canManageRole(world.sources(), sf("100"), *role(c.role)), c.expected)
        << c.role;
  }
  // Once user 1 owns the guild, they manage role 204 without holding any role.
  world.addGuild(guildJson("100", "1", {roleJson("204", 0, 5)}));
  setRoles("1", {});
  EXPECT_TRUE(PermissionUtils::canManageRole(world.sources(), sf("100"), *role("204")));
}

}  // namespace
}  // namespace nerix
