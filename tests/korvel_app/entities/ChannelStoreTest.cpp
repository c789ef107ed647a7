/*
 * Tests ChannelStore on its own, wired to real user, relationship, guild member and display-name
 * stores, with recording doubles for navigation and member requests. Before each test the fixture
 * makes user "1" the current user, so the store treats "1" as the personal notes channel and as
 * the self in group recipient changes. Each test loads a channel list through
 * handleConnectionOpen, then drives one kind of change: deletes, recipient changes, new messages,
 * optimistic removal or role deletion. It checks ordering, display names and the paths the
 * navigator records.
 */
#include <gtest/gtest.h>

#include "EntityJson.hpp"
#include "constants/ChannelTypes.hpp"
#include "lib/ManualScheduler.hpp"
#include "snowflake/SnowflakeUtils.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/UserStore.hpp"
#include "support/StoreDoubles.hpp"

namespace nerix {
namespace {

using test::channelJson;
using test::userJson;

class ChannelStoreTest : public ::testing::Test {
 protected:
  // The store is built in the body, after every member below exists, because it takes references
  // to the user store, the name store and the navigator.
  ChannelStoreTest() {
    channels = std::make_unique<ChannelStore>(users, names, navigator);
    // The translation hook appends "'s Group" to whatever text it gets, so any name built through
    // it is easy to tell apart in expectations.
    names.setI18n([](std::string_view name) { return std::string(name) + "'s Group"; });
    // This must run before any handleConnectionOpen on the channel store: test 47 expects channel
    // "1", the current user's id, to appear although no payload lists it.
    users.handleConnectionOpen(userJson("1", "me"));
  }

  // Turns a channel list into id strings so expectations can compare order as plain text.
  std::vector<std::string> ids(const std::vector<ChannelRecordPtr>& list) {
    std::vector<std::string> out;
    for (const auto& channel : list) out.push_back(channel->id().toString());
    return out;
  }

  ManualScheduler scheduler;
  testing::RecordingNavigator navigator;
  testing::RecordingMemberRequests memberRequests;
  // Members are built in declaration order, and each store below takes references to ones above
  // it, so reordering these fields would pass references to objects not yet built.
  UserStore users{testing::localInstance()};
  RelationshipStore relationships{users};
  GuildMemberStore members{users, scheduler, memberRequests};
  SelectedGuildStore selectedGuild;
  ChannelDisplayNameStore names{users, relationships, members, selectedGuild};
  // Held by pointer so it can be created in the constructor body once the stores it references are
  // built.
  std::unique_ptr<ChannelStore> channels;
};

TEST_F(ChannelStoreTest, ConnectionOpenStoresChannelsRecipientsAndThePersonalNotesChannel) {
  boost::json::array list;
  auto dm = channelJson("500", ChannelTypes::DM);
  dm["recipients"] = boost::json::array{userJson("2", "bob")};
  list.push_back(dm);
  list.push_back(channelJson("600", ChannelTypes::GUILD_TEXT, "100"));
  channels->handleConnectionOpen(list);

  // Channel "1" comes out of the connection open next to the two listed channels, although the
  // payload held only "500" and "600".
  EXPECT_EQ(ids(channels->channels()), (std::vector<std::string>{"1", "500", "600"}));
  const auto notes = channels->getChannel(*Snowflake::parse("1"));
  ASSERT_TRUE(notes);
  EXPECT_TRUE(notes->isPersonalNotes());
  EXPECT_EQ(names.channelName(*notes), "Personal Notes");
  ASSERT_TRUE(users.getUser(*Snowflake::parse("2")));
  // With no name of its own, the DM is named after its recipient, whom the connection open stored
  // in the user store as user "2".
  EXPECT_EQ(names.channelName(*channels->getChannel(*Snowflake::parse("500"))), "bob");
}

TEST_F(ChannelStoreTest, GuildChannelsSortByPositionThenIdAsText) {
  boost::json::array list;
  // Guild 100 gets positions 1, 0 and 0. The two channels at position 0 tie, and the tie is broken
  // on the id text, so "1000" comes before "200", then "30" follows. Channel "7" belongs to guild
  // 999 and is left out.
  list.push_back(channelJson("30", ChannelTypes::GUILD_TEXT, "100", 1));
  list.push_back(channelJson("200", ChannelTypes::GUILD_TEXT, "100", 0));
  list.push_back(channelJson("1000", ChannelTypes::GUILD_TEXT, "100", 0));
  list.push_back(channelJson("7", ChannelTypes::GUILD_TEXT, "999", 0));
  channels->handleConnectionOpen(list);
  // "1000" < "200" as text.
  EXPECT_EQ(ids(channels->getGuildChannels(*Snowflake::parse("100"))),
            (std::vector<std::string>{"1000", "200", "30"}));
}

TEST_F(ChannelStoreTest, PrivateChannelsOrderByLastMessageThenCreation) {
  // composeSnowflake puts a millisecond time into a snowflake, so each channel id here also
  // carries its creation time.
  const auto id = [](std::int64_t ms) { return SnowflakeUtils::composeSnowflake(ms).toString(); };
  boost::json::array list;
  auto quiet = channelJson(id(1'600'000'000'000), ChannelTypes::DM);
  auto older = channelJson(id(1'500'000'000'000), ChannelTypes::GROUP_DM);
  older["last_message_id"] = id(1'650'000'000'000);
  auto newer = channelJson(id(1'450'000'000'000), ChannelTypes::DM);
  newer["last_message_id"] = id(1'660'000'000'000);
  auto newest = channelJson(id(1'610'000'000'000), ChannelTypes::DM);
  list.push_back(quiet);
  list.push_back(older);
  list.push_back(newer);
  list.push_back(newest);
  // Expected order, newest first by last message, else by creation: 1.66e12 (last message),
  // 1.65e12 (last message), 1.61e12 (created), 1.60e12 (created). So the ids created at 1.45e12,
  // 1.50e12, 1.61e12 and 1.60e12 come out in that order.
  channels->handleConnectionOpen(list);
  EXPECT_EQ(ids(channels->dmChannels()),
            (std::vector<std::string>{id(1'450'000'000'000), id(1'500'000'000'000),
                                      id(1'610'000'000'000), id(1'600'000'000'000)}));

  // A new message moves its channel to the top.
  channels->handleMessageCreate(*Snowflake::parse(id(1'610'000'000'000)),
                                SnowflakeUtils::composeSnowflake(1'700'000'000'000));
  // The message at 1.70e12 is newer than every other key, so the channel created at 1.61e12 moves
  // from third to first.
  EXPECT_EQ(ids(channels->dmChannels()).front(), id(1'610'000'000'000));
}

TEST_F(ChannelStoreTest, DeletingTheViewedChannelNavigatesToTheFirstNonCategoryChannel) {
  boost::json::array list;
  // Guild 100 starts with a category at position 0, so the fallback target has to skip it and pick
  // the first text channel left.
  list.push_back(channelJson("10", ChannelTypes::GUILD_CATEGORY, "100", 0));
  list.push_back(channelJson("11", ChannelTypes::GUILD_TEXT, "100", 1));
  list.push_back(channelJson("12", ChannelTypes::GUILD_TEXT, "100", 2));
  list.push_back(channelJson("20", ChannelTypes::GUILD_TEXT, "200", 0));
  channels->handleConnectionOpen(list);

  // The store reads the navigator's current path to find out which channel is on screen.
  navigator.path = "/channels/100/11";
  // After 11 is removed, guild 100 holds category 10 and text channel 12, so the user is sent to
  // 12.
  channels->handleChannelDelete(*Snowflake::parse("11"));
  EXPECT_EQ(navigator.navigations, (std::vector<std::string>{"/channels/100/12"}));

  // Deleting a channel that isn't shown doesn't move the user.
  channels->handleChannelDelete(*Snowflake::parse("10"));
  EXPECT_EQ(navigator.navigations.size(), 1u);

  navigator.path = "/channels/200/20";
  // Guild 200 has no channel left after 20 goes, so the fallback is the private channels view.
  channels->handleChannelDelete(*Snowflake::parse("20"));
  EXPECT_EQ(navigator.navigations.back(), "/channels/@me");
  EXPECT_FALSE(channels->getChannel(*Snowflake::parse("20")));
}

TEST_F(ChannelStoreTest, RecipientsJoinAndLeaveGroupsAndLeavingYourselfDropsTheChannel) {
  boost::json::array list;
  auto group = channelJson("700", ChannelTypes::GROUP_DM);
  group["recipients"] = boost::json::array{userJson("2", "bob")};
  list.push_back(group);
  channels->handleConnectionOpen(list);
  const Snowflake groupId = *Snowflake::parse("700");
  EXPECT_EQ(names.channelName(*channels->getChannel(groupId)), "bob");

  channels->handleChannelRecipientAdd(groupId, userJson("3", "carol"));
  EXPECT_EQ(channels->getChannel(groupId)->recipientIds().size(), 2u);
  // Two recipients are joined, and the expected text lists the newly added recipient before bob.
  EXPECT_EQ(names.channelName(*channels->getChannel(groupId)), "carol, bob");

  channels->handleChannelRecipientRemove(groupId, userJson("2", "bob"));
  EXPECT_EQ(names.channelName(*channels->getChannel(groupId)), "carol");

  navigator.path = "/channels/@me/700";
  // Removing the current user, id "1", drops the whole channel. Because the path shows that
  // channel, the user is also navigated away.
  channels->handleChannelRecipientRemove(groupId, userJson("1", "me"));
  EXPECT_FALSE(channels->getChannel(groupId));
  EXPECT_EQ(navigator.navigations, (std::vector<std::string>{"/channels/@me"}));

  // Events for channels the store doesn't know change nothing.
  channels->handleChannelRecipientAdd(*Snowflake::parse("999"), userJson("4", "dan"));
  EXPECT_FALSE(channels->getChannel(*Snowflake::parse("999")));
}

TEST_F(ChannelStoreTest, OptimisticRemovalRollsBackOrIsForgotten) {
  boost::json::array list;
  list.push_back(channelJson("500", ChannelTypes::DM));
  channels->handleConnectionOpen(list);
  const Snowflake id = *Snowflake::parse("500");
  // Removed from view, but the store keeps a copy that rollbackChannelDeletion can restore.
  channels->removeChannelOptimistically(id);
  EXPECT_FALSE(channels->getChannel(id));
  channels->rollbackChannelDeletion(id);
  EXPECT_TRUE(channels->getChannel(id));

  channels->removeChannelOptimistically(id);
  // Clearing forgets the kept copy, so the rollback that follows has nothing to restore.
  channels->clearOptimisticallyRemovedChannel(id);
  channels->rollbackChannelDeletion(id);
  EXPECT_FALSE(channels->getChannel(id));
}

TEST_F(ChannelStoreTest, RoleDeletionDropsItsOverwrites) {
  auto channel = channelJson("11", ChannelTypes::GUILD_TEXT, "100");
  channel["permission_overwrites"] = boost::json::array{
      boost::json::object{{"id", "5"}, {"type", 0}, {"allow", "1024"}, {"deny", "0"}},
      boost::json::object{{"id", "6"}, {"type", 0}, {"allow", "0"}, {"deny", "2048"}}};
  channels->handleConnectionOpen(boost::json::array{channel});
  // Deleting role 5 in guild 100 removes only the overwrite with id 5, and the overwrite for role
  // 6 stays.
  channels->handleGuildRoleDelete(*Snowflake::parse("100"), *Snowflake::parse("5"));
  const auto stored = channels->getChannel(*Snowflake::parse("11"));
  ASSERT_EQ(stored->permissionOverwrites().size(), 1u);
  EXPECT_EQ(stored->permissionOverwrites()[0].id().toString(), "6");
}

}  // namespace
}  // namespace nerix
