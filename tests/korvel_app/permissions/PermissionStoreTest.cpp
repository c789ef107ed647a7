#include <gtest/gtest.h>

#include "PermissionWorld.hpp"
#include "constants/ChannelTypes.hpp"

namespace nerix {
namespace {

using namespace Permissions;
using test::channelJson;
using test::EVERYONE;
using test::guildJson;
using test::memberJson;
using test::overwriteJson;
using test::roleJson;
using test::sf;

PermissionStore::Context channelContext(const std::string& channelId,
                                        const std::string& guildId = "") {
  PermissionStore::Context context;
  context.channelId = sf(channelId);
  if (!guildId.empty()) context.guildId = sf(guildId);
  return context;
}

PermissionStore::Context guildContext(const std::string& guildId) {
  PermissionStore::Context context;
  context.guildId = sf(guildId);
  return context;
}

// Signed in as 1, a member of guild 100 (owned by 9) with role 201 (SEND_MESSAGES).
// Channel 300 has no overwrites, 301 hides itself from @everyone, 400 is a DM.
class PermissionStoreTest : public ::testing::Test {
 protected:
  PermissionStoreTest() {
    world.signIn(test::meJson("1"));
    world.users.cacheUsers(boost::json::array{test::userJson("2", "bob")});
    world.addGuild(guildJson("100", "9",
                             {roleJson("100", EVERYONE, 0), roleJson("201", SEND_MESSAGES, 1),
                              roleJson("202", KICK_MEMBERS | MODERATE_MEMBERS, 4)}));
    world.addMember("100", memberJson("1", {"201"}));
    world.addMember("100", memberJson("2", {}));
    world.addChannel(channelJson("300", ChannelTypes::GUILD_TEXT, "100"));
    world.addChannel(channelJson("301", ChannelTypes::GUILD_TEXT, "100",
                                 {overwriteJson("100", 0, 0, VIEW_CHANNEL)}));
    auto dm = channelJson("400", ChannelTypes::DM);
    dm["recipients"] = boost::json::array{test::userJson("2", "bob")};
    world.addChannel(dm);
    world.permissions.handleConnectionOpen();
  }

  PermissionStore& store() { return world.permissions; }
  ChannelRecordPtr channel(const std::string& id) { return world.channels.getChannel(sf(id)); }

  // Every check the views make in the fixture, in one line.
  bool everythingAnswers() {
    return store().can(SEND_MESSAGES, *channel("300")) &&
           store().can(SEND_MESSAGES, *world.guilds.getGuild(sf("100"))) &&
           store().can(READ_MESSAGE_HISTORY, *channel("301"));
  }

  test::PermissionWorld world;
};

TEST_F(PermissionStoreTest, AnswersFromTheCacheForEveryKindOfContext) {
  const auto guild = world.guilds.getGuild(sf("100"));
  EXPECT_TRUE(store().can(SEND_MESSAGES | VIEW_CHANNEL, *channel("300")));
  EXPECT_FALSE(store().can(VIEW_CHANNEL, *channel("301")));
  EXPECT_TRUE(store().can(VIEW_CHANNEL, *guild));
  // A channel id wins over the guild id given with it.
  EXPECT_FALSE(store().can(VIEW_CHANNEL, channelContext("301", "100")));
  EXPECT_TRUE(store().can(VIEW_CHANNEL, guildContext("100")));
  EXPECT_FALSE(store().can(VIEW_CHANNEL, channelContext("999")));
  EXPECT_FALSE(store().can(VIEW_CHANNEL, PermissionStore::Context{}));
  // A channel without overwrites answers like its guild.
  EXPECT_EQ(store().getChannelPermissions(sf("300")), store().getGuildPermissions(sf("100")));
  // Private channels hold 0: every check there is false.
  EXPECT_EQ(store().getChannelPermissions(sf("400")), 0u);
  EXPECT_FALSE(store().can(VIEW_CHANNEL, *channel("400")));
  EXPECT_TRUE(store().can(0, *channel("400")));
  EXPECT_GT(store().getGuildVersion(sf("100")), 0u);
  EXPECT_EQ(store().getGuildVersion(sf("777")), 0u);
}

TEST_F(PermissionStoreTest, ChecksAreFalseFromADisconnectUntilReadyOrResumed) {
  ASSERT_TRUE(everythingAnswers());
  const auto before = store().version();
  const auto guildBefore = store().getGuildVersion(sf("100"));

  store().handleConnectionClose();
  EXPECT_FALSE(store().can(SEND_MESSAGES, *channel("300")));
  EXPECT_FALSE(store().can(VIEW_CHANNEL, guildContext("100")));
  EXPECT_FALSE(store().getChannelPermissions(sf("300")));
  EXPECT_GT(store().version(), before);
  EXPECT_GT(store().getGuildVersion(sf("100")), guildBefore);

  // The session resumes: no READY follows, the stores are as they were, and every check answers
  // again.
  store().handleResumed();
  EXPECT_TRUE(everythingAnswers());
  EXPECT_FALSE(store().can(VIEW_CHANNEL, *channel("301")));

  // A new session's READY rebuilds as well.
  store().handleConnectionClose();
  EXPECT_FALSE(everythingAnswers());
  store().handleConnectionOpen();
  EXPECT_TRUE(everythingAnswers());
}

TEST_F(PermissionStoreTest, ChannelEventsRecomputeOneChannel) {
  const auto guildVersion = store().getGuildVersion(sf("100"));
  // CHANNEL_UPDATE: the member is now denied sending in 300.
  world.addChannel(channelJson("300", ChannelTypes::GUILD_TEXT, "100",
                               {overwriteJson("1", 1, 0, SEND_MESSAGES)}));
  store().handleChannelUpdate(sf("300"));
  EXPECT_FALSE(store().can(SEND_MESSAGES, *channel("300")));
  EXPECT_TRUE(store().can(VIEW_CHANNEL, *channel("300")));
  EXPECT_GT(store().getGuildVersion(sf("100")), guildVersion);

  // CHANNEL_CREATE of a new channel.
  world.addChannel(channelJson("302", ChannelTypes::GUILD_VOICE, "100"));
  store().handleChannelUpdate(sf("302"));
  EXPECT_TRUE(store().can(SEND_MESSAGES, *channel("302")));

  // CHANNEL_DELETE.
  world.channels.handleChannelDelete(sf("302"));
  const auto afterCreate = store().getGuildVersion(sf("100"));
  store().handleChannelDelete(sf("302"), sf("100"));
  EXPECT_FALSE(store().getChannelPermissions(sf("302")));
  EXPECT_GT(store().getGuildVersion(sf("100")), afterCreate);
}

TEST_F(PermissionStoreTest, RoleAndMemberEventsRecomputeTheGuild) {
  // GUILD_ROLE_UPDATE: role 201 no longer lets its members send.
  world.guilds.handleGuildRoleUpdate(sf("100"), roleJson("201", 0, 1));
  store().handleGuildRole(sf("100"));
  EXPECT_FALSE(store().can(SEND_MESSAGES, *channel("300")));
  EXPECT_FALSE(store().can(SEND_MESSAGES, guildContext("100")));

  // Another member's update changes nothing of ours.
  const auto version = store().version();
  store().handleGuildMemberUpdate(sf("100"), sf("2"));
  EXPECT_EQ(store().version(), version);

  // The current user is given role 202.
  world.addMember("100", memberJson("1", {"201", "202"}));
  store().handleGuildMemberUpdate(sf("100"), sf("1"));
  EXPECT_TRUE(store().can(KICK_MEMBERS, guildContext("100")));
  EXPECT_TRUE(store().can(KICK_MEMBERS, *channel("301")));
}

TEST_F(PermissionStoreTest, GuildEventsAndTheTwoFactorStateOfTheUser) {
  // GUILD_UPDATE: the guild now requires two-factor authentication; the user has it.
  world.addMember("100", memberJson("1", {"201", "202"}));
  auto guild = guildJson("100", "9", {});
  guild["mfa_level"] = 1;
  world.guilds.handleGuildUpdate(guild);
  store().handleGuild(sf("100"));
  EXPECT_TRUE(store().can(KICK_MEMBERS, guildContext("100")));

  // USER_UPDATE: two-factor authentication switched off.
  world.users.handleUserUpdate(boost::json::object{{"id", "1"}, {"mfa_enabled", false}});
  store().handleUserUpdate(sf("1"));
  EXPECT_FALSE(store().can(KICK_MEMBERS, guildContext("100")));
  EXPECT_TRUE(store().can(SEND_MESSAGES, *channel("300")));

  // GUILD_DELETE: the guild and its channels go.
  world.guilds.handleGuildDelete(sf("100"), false);
  world.channels.handleGuildDelete(sf("100"));
  store().handleGuild(sf("100"));
  EXPECT_FALSE(store().getGuildPermissions(sf("100")));
  EXPECT_FALSE(store().getChannelPermissions(sf("300")));
  EXPECT_EQ(store().getChannelPermissions(sf("400")), 0u);
}

TEST_F(PermissionStoreTest, SubscribersHearAtOnceAndAfterEveryChange) {
  int calls = 0;
  const auto subscription = store().subscribe([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  store().handleChannelUpdate(sf("300"));
  store().handleGuildRole(sf("100"));
  store().handleConnectionClose();
  EXPECT_EQ(calls, 4);
}

TEST_F(PermissionStoreTest, WithoutACurrentUserEverythingIsEmpty) {
  test::PermissionWorld signedOut;
  signedOut.addGuild(guildJson("100", "9", {roleJson("100", EVERYONE, 0)}));
  signedOut.addChannel(channelJson("300", ChannelTypes::GUILD_TEXT, "100"));
  signedOut.permissions.handleConnectionOpen();
  EXPECT_FALSE(signedOut.permissions.getGuildPermissions(sf("100")));
  EXPECT_FALSE(signedOut.permissions.getChannelPermissions(sf("300")));
  store().clear();
  EXPECT_FALSE(everythingAnswers());
}

TEST_F(PermissionStoreTest, ManagingAUserNeedsThePermissionAndAHigherRole) {
  // Without KICK_MEMBERS nothing is manageable.
  EXPECT_FALSE(store().canManageUser(KICK_MEMBERS, sf("2"), sf("100")));
  world.addMember("100", memberJson("1", {"201", "202"}));
  store().handleGuildMemberUpdate(sf("100"), sf("1"));
  EXPECT_TRUE(store().canManageUser(KICK_MEMBERS, sf("2"), sf("100")));
  // The owner is out of reach; so is a member as high as oneself.
  EXPECT_FALSE(store().canManageUser(KICK_MEMBERS, sf("9"), sf("100")));
  world.addMember("100", memberJson("2", {"202"}));
  EXPECT_FALSE(store().canManageUser(KICK_MEMBERS, sf("2"), sf("100")));
  EXPECT_FALSE(store().canManageUser(KICK_MEMBERS, sf("2"), sf("777")));
}

}  // namespace
}  // namespace nerix
