/*
 * Checks the per-message, per-member, invite and visibility flags that PermissionActionUtils
 * derives from a small guild world. The fixture signs in as user 1 and fills the user, guild,
 * member and channel stores. It then rebuilds the permission and verification caches, which the
 * checks read through actionSources(). Each test changes the world, calls refresh() where a cache
 * must see the change, and compares the results with expected values. The message table reduces
 * each result to an eight-letter string so that one line states a whole expectation.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "PermissionWorld.hpp"
#include "constants/ChannelTypes.hpp"
#include "constants/GuildEnumerations.hpp"
#include "constants/MessageFlags.hpp"
#include "constants/MessageTypes.hpp"

namespace nerix {
namespace {

using namespace Permissions;
using PermissionActionUtils::MessageActionPermissions;
using test::channelJson;
using test::guildJson;
using test::memberJson;
using test::overwriteJson;
using test::roleJson;
using test::sf;

// @everyone's base set in guild 100: enough to read, write and react, but none of the MODERATOR
// bits.
constexpr PermissionSet EVERYONE_TALKS =
    VIEW_CHANNEL | SEND_MESSAGES | ADD_REACTIONS | CHANGE_NICKNAME;
// Role 201 holds this set; it lets a member delete and pin others' messages and act on
// lower-ranked members.
constexpr PermissionSet MODERATOR = MANAGE_MESSAGES | PIN_MESSAGES | KICK_MEMBERS | BAN_MEMBERS |
                                    MODERATE_MEMBERS | MANAGE_NICKNAMES;

// Signed in as 1. Guild 100 (owned by 9): @everyone may view, send and react; role 201 moderates
// (position 5), role 202 only holds a position (1). Channels: 300 (guild text), 400 (DM with 2),
// 401 (the DM with the local system user 0).
class PermissionActionsTest : public ::testing::Test {
 protected:
  PermissionActionsTest() {
    world.signIn(test::meJson("1"));
    world.users.cacheUsers(boost::json::array{test::userJson("2", "bob")});
    world.addGuild(guildJson("100", "9",
                             {roleJson("100", EVERYONE_TALKS, 0), roleJson("201", MODERATOR, 5),
                              roleJson("202", 0, 1)}));
    // User 1 must exist as a member of guild 100, even with no roles, for guild permissions to be
    // computed for them.
    setMyRoles({});
    world.addMember("100", memberJson("2", {}));
    world.addChannel(channelJson("300", ChannelTypes::GUILD_TEXT, "100"));
    auto dm = channelJson("400", ChannelTypes::DM);
    dm["recipients"] = boost::json::array{test::userJson("2", "bob")};
    world.addChannel(dm);
    auto systemDm = channelJson("401", ChannelTypes::DM);
    systemDm["recipients"] = boost::json::array{test::userJson("0", "Nerixbot")};
    world.addChannel(systemDm);
    // The caches are built only after every record is in place; a check made before this would
    // read an empty cache.
    refresh();
  }

  // Replaces user 1's member record in guild 100; a timeoutUntil value in the future puts them in
  // a timeout.
  void setMyRoles(boost::json::array roles,
                  std::optional<std::int64_t> timeoutUntil = std::nullopt) {
    world.addMember("100", memberJson("1", std::move(roles), 1'600'000'000'000, timeoutUntil));
  }
  // Sends a guild update that carries only the operation switches, verification level and optional
  // vanity code; setGuild(0) turns the switches off again.
  void setGuild(int disabledOperations, int verificationLevel = 0,
                const std::optional<std::string>& vanity = std::nullopt) {
    auto guild = guildJson("100", "9", {});
    guild["disabled_operations"] = disabledOperations;
    guild["verification_level"] = verificationLevel;
    if (vanity) guild["vanity_url_code"] = *vanity;
    world.guilds.handleGuildUpdate(guild);
  }
  // Rebuilds both caches; it is called after any fixture change whose effect a later check must
  // see.
  void refresh() {
    world.permissions.handleConnectionOpen();
    world.verification.handleConnectionOpen();
  }

  // Builds one message record with a fixed id; withEmbed adds a single rich embed, and flags are
  // stored as given.
  MessageRecord message(const std::string& channelId, const std::string& authorId, int type,
                        bool withEmbed = false, std::uint32_t flags = 0) {
    boost::json::object payload{{"id", "5000"},
                                {"channel_id", channelId},
                                {"author", test::userJson(authorId, "author" + authorId)},
                                {"type", type},
                                {"content", "hello"},
                                {"timestamp", "2024-01-01T00:00:00.000Z"},
                                {"flags", flags}};
    if (withEmbed) payload["embeds"] = boost::json::array{boost::json::object{{"type", "rich"}}};
    return MessageRecord::fromJson(payload, world.users.recordContext());
  }

  // Dereferences the channel lookup, so the message's channel must already be in the channel
  // store.
  MessageActionPermissions actions(const MessageRecord& m) {
    return PermissionActionUtils::getMessageActionPermissions(
        m, *world.channels.getChannel(m.channelId()), world.actionSources());
  }

  test::PermissionWorld world;
};

// Flags in the order of the struct, as a compact text: S A E D T P U R (or "-").
std::string flagsOf(const MessageActionPermissions& f) {
  std::string out;
  out += f.canSendMessages ? 'S' : '-';
  out += f.canAddReactions ? 'A' : '-';
  out += f.canEditMessage ? 'E' : '-';
  out += f.canDeleteMessage ? 'D' : '-';
  out += f.canDeleteAttachment ? 'T' : '-';
  out += f.canPinMessage ? 'P' : '-';
  out += f.canSuppressEmbeds ? 'U' : '-';
  out += f.shouldRenderSuppressEmbeds ? 'R' : '-';
  return out;
}

TEST_F(PermissionActionsTest, MessageActionFlags) {
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::string channel, author;
    int type;
    bool embed;
    std::string expected;
  };
  // Setup for the cases that use the fixture as it is.
  const auto none = [] {};
  const std::vector<Case> cases{
      {"own message in a guild", none, "300", "1", MessageTypes::DEFAULT, true, "SAEDT-UR"},
      {"own message without embeds", none, "300", "1", MessageTypes::DEFAULT, false, "SAEDT-U-"},
      {"someone else's message", none, "300", "2", MessageTypes::DEFAULT, true, "SA------"},
      {"a moderator's view", [&] { setMyRoles({"201"}); }, "300", "2", MessageTypes::DEFAULT, true,
       "SA-D-PUR"},
      {"a moderator and a system message", [&] { setMyRoles({"201"}); }, "300", "2",
       MessageTypes::USER_JOIN, false, "SA-D-P--"},
      {"undeletable system message", [&] { setMyRoles({"201"}); }, "300", "2",
       MessageTypes::RECIPIENT_ADD, false, "SA---P--"},
      {"sending switched off", [&] { setGuild(GuildOperations::SEND_MESSAGE); }, "300", "1",
       MessageTypes::DEFAULT, true, "--------"},
      {"reactions switched off", [&] { setGuild(GuildOperations::REACTIONS); }, "300", "1",
       MessageTypes::DEFAULT, true, "S-EDT-UR"},
      {"timed out", [&] { setMyRoles({}, world.scheduler.nowMs() + 60000); }, "300", "1",
       MessageTypes::DEFAULT, false, "--EDT-U-"},
      {"barred by verification", [&] { setGuild(0, GuildVerificationLevels::VERY_HIGH); }, "300",
       "1", MessageTypes::DEFAULT, false, "--EDT-U-"},
      {"sending denied in the channel",
       [&] {
         world.addChannel(channelJson("300", ChannelTypes::GUILD_TEXT, "100",
                                      {overwriteJson("100", 0, 0, SEND_MESSAGES)}));
       },
       "300", "1", MessageTypes::DEFAULT, false, "-AEDT-U-"},
      {"a DM, someone else's message", none, "400", "2", MessageTypes::DEFAULT, true, "SA---P--"},
      {"a DM, own message", none, "400", "1", MessageTypes::DEFAULT, true, "SAEDTPUR"},
      {"a blocked author",
       [&] {
         world.relationships.updateRelationship(boost::json::object{{"id", "2"}, {"type", 2}});
       },
       "400", "2", MessageTypes::DEFAULT, false, "S----P--"},
      {"the system DM", none, "401", "0", MessageTypes::DEFAULT, true, "--------"},
      {"a local message", none, "400", "0", MessageTypes::CLIENT_SYSTEM, false, "-----P--"},
  };
  // Each case runs setup, then refresh, then the check. The undo steps run after the check, and
  // the next case's refresh picks them up.
  for (const auto& c : cases) {
    c.setup();
    refresh();
    EXPECT_EQ(flagsOf(actions(message(c.channel, c.author, c.type, c.embed))), c.expected)
        << c.name;
    // Undo the case's changes for the next one.
    setGuild(0);
    setMyRoles({});
    world.addChannel(channelJson("300", ChannelTypes::GUILD_TEXT, "100"));
    world.relationships.removeRelationship(sf("2"));
  }
}

// The suppress switch is still rendered for a message that has no embeds when the message already
// carries SUPPRESS_EMBEDS.
TEST_F(PermissionActionsTest, SuppressedEmbedsRenderTheSwitchWithoutEmbeds) {
  const auto flags =
      actions(message("300", "1", MessageTypes::DEFAULT, false, MessageFlags::SUPPRESS_EMBEDS));
  EXPECT_TRUE(flags.shouldRenderSuppressEmbeds);
}

// canSendMessages is the check a message composer uses. It is true for the guild text channel and
// the DM with bob, and false for the DM with user 0.
TEST_F(PermissionActionsTest, TheSendBarrierOfAComposer) {
  // These sources are taken once, before the timeout is set, and the later checks still see the
  // changes made after that.
  const auto sources = world.actionSources();
  const auto channel = [&](const char* id) { return world.channels.getChannel(sf(id)); };
  EXPECT_TRUE(PermissionActionUtils::canSendMessages(*channel("300"), sources));
  EXPECT_TRUE(PermissionActionUtils::canSendMessages(*channel("400"), sources));
  EXPECT_FALSE(PermissionActionUtils::canSendMessages(*channel("401"), sources));
  setMyRoles({}, world.scheduler.nowMs() + 60000);
  refresh();
  EXPECT_FALSE(PermissionActionUtils::canSendMessages(*channel("300"), sources));
  // The timeout runs out on the virtual clock and the composer opens again.
  world.scheduler.advanceBy(60000);
  // No refresh comes between advancing the clock and this check, so the end of the timeout is
  // noticed from the clock alone.
  EXPECT_TRUE(PermissionActionUtils::canSendMessages(*channel("300"), sources));
}

// The third flag is the timeout flag and the last is the nickname flag, as the comments below
// show.
TEST_F(PermissionActionsTest, MemberActionsNeedRankAndPermission) {
  using PermissionActionUtils::MemberActionPermissions;
  const auto sources = world.actionSources();
  const auto of = [&](const char* target) {
    return PermissionActionUtils::getMemberActionPermissions(sf("100"), sf(target), sources);
  };
  // A plain member: own nickname only.
  EXPECT_EQ(of("1"), (MemberActionPermissions{false, false, false, true}));
  // A plain member without MANAGE_NICKNAMES cannot touch another member's nickname.
  EXPECT_EQ(of("2"), (MemberActionPermissions{false, false, false, false}));

  setMyRoles({"201"});
  refresh();
  // Role 201 (position 5) outranks roleless user 2, and it holds every moderation bit.
  EXPECT_EQ(of("2"), (MemberActionPermissions{true, true, true, true}));
  // Oneself is never kicked, banned or timed out.
  EXPECT_EQ(of("1"), (MemberActionPermissions{false, false, false, true}));
  // Nobody acts on the owner, whose own permissions include MODERATE_MEMBERS anyway.
  EXPECT_EQ(of("9"), (MemberActionPermissions{false, false, false, true}));
  // A fellow moderator ranks equal: nickname only; and cannot be timed out.
  world.addMember("100", memberJson("2", {"201"}));
  // No refresh is needed here, because only the target's roles change and user 1's own permissions
  // stay the same.
  EXPECT_EQ(of("2"), (MemberActionPermissions{false, false, false, true}));
  // A lower member who may time others out cannot be timed out.
  world.guilds.handleGuildRoleUpdate(sf("100"), roleJson("202", MODERATE_MEMBERS, 1));
  world.addMember("100", memberJson("2", {"202"}));
  refresh();
  EXPECT_EQ(of("2"), (MemberActionPermissions{true, true, false, true}));
}

TEST_F(PermissionActionsTest, InviteCapability) {
  using PermissionActionUtils::InviteCapability;
  const auto sources = world.actionSources();
  // Returns an InviteCapability; the value compared against `InviteCapability{}` is the answer for
  // "nothing can be offered".
  const auto invite = [&](std::optional<Snowflake> channel, std::optional<Snowflake> guild) {
    return PermissionActionUtils::getInviteCapability(channel, guild, sources);
  };
  // No CREATE_INSTANT_INVITE and no vanity URL.
  EXPECT_EQ(invite(sf("300"), sf("100")), InviteCapability{});
  setGuild(0, 0, "nightowls");
  refresh();
  // With a vanity code, both flags are set and the code is returned, even though @everyone lacks
  // CREATE_INSTANT_INVITE.
  EXPECT_EQ(invite(sf("300"), sf("100")), (InviteCapability{true, true, "nightowls"}));
  // A channel hidden from @everyone never offers the vanity URL.
  world.addChannel(channelJson("300", ChannelTypes::GUILD_TEXT, "100",
                               {overwriteJson("100", 0, 0, VIEW_CHANNEL)}));
  // Recomputes only channel 300 in the permission cache, instead of running a full refresh.
  world.permissions.handleChannelUpdate(sf("300"));
  EXPECT_EQ(invite(sf("300"), sf("100")), InviteCapability{});
  // With the permission, an ordinary invite.
  world.guilds.handleGuildRoleUpdate(sf("100"),
                                     roleJson("100", EVERYONE_TALKS | CREATE_INSTANT_INVITE, 0));
  world.addChannel(channelJson("300", ChannelTypes::GUILD_TEXT, "100"));
  refresh();
  // CREATE_INSTANT_INVITE gives an ordinary invite, and the vanity code is gone because setGuild
  // was not called again.
  EXPECT_EQ(invite(sf("300"), sf("100")), (InviteCapability{true, false, std::nullopt}));
  // If either the channel id or the guild id is missing, nothing is offered.
  EXPECT_EQ(invite(std::nullopt, sf("100")), InviteCapability{});
  EXPECT_EQ(invite(sf("300"), std::nullopt), InviteCapability{});
}

TEST_F(PermissionActionsTest, Visibility) {
  const auto channel = [&](const char* id) { return world.channels.getChannel(sf(id)); };
  EXPECT_TRUE(PermissionActionUtils::isChannelVisible(*channel("300"), world.permissions));
  EXPECT_TRUE(PermissionActionUtils::isChannelVisible(*channel("400"), world.permissions));
  world.addChannel(channelJson("300", ChannelTypes::GUILD_TEXT, "100",
                               {overwriteJson("100", 0, 0, VIEW_CHANNEL)}));
  world.permissions.handleChannelUpdate(sf("300"));
  // The VIEW_CHANNEL deny on @everyone hides channel 300 once the cache has recomputed it.
  EXPECT_FALSE(PermissionActionUtils::isChannelVisible(*channel("300"), world.permissions));
  // Only the DM whose recipient is user 0 counts as the system DM.
  EXPECT_TRUE(PermissionActionUtils::isSystemDM(*channel("401")));
  EXPECT_FALSE(PermissionActionUtils::isSystemDM(*channel("400")));
}

}  // namespace
}  // namespace nerix
