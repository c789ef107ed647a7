/*
 * Exercises the user, guild member, relationship, channel-name and selection stores directly,
 * without a gateway, by feeding them payloads from the EntityJson builders. The member store runs
 * on a ManualScheduler and a recording request sink, so tests can inspect each outgoing member
 * request and move time by hand to reach its timeout. The user store sits under the others: the
 * member, relationship and channel-name stores are built on it and the tests read users back
 * through it. Selection stores are checked for their visit limits, route handling and counters.
 */
#include <gtest/gtest.h>

#include "EntityJson.hpp"
#include "lib/ManualScheduler.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/SelectedChannelStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/UserStore.hpp"
#include "support/StoreDoubles.hpp"

namespace nerix {
namespace {

using test::memberJson;
using test::userJson;

using test::id;

// Wires one member store to a user store whose current user is 1, a manual scheduler and a request
// recorder; sent aliases the recorder's list so tests read each request as it goes out.
class GuildMemberStoreTest : public ::testing::Test {
 protected:
  // Runs in the constructor body, so every member below is already built when user 1 becomes the
  // current user.
  GuildMemberStoreTest() { users.handleConnectionOpen(userJson("1", "me")); }

  UserStore users{testing::localInstance()};
  ManualScheduler scheduler;
  testing::RecordingMemberRequests requests;
  // A reference into requests, so it must be declared after requests; it sees every request
  // appended later.
  std::vector<GuildMemberStore::MemberRequest>& sent = requests.sent;
  // Declared after the three objects it is built from, since members are initialised in
  // declaration order.
  GuildMemberStore members{users, scheduler, requests};
};

TEST_F(GuildMemberStoreTest, ChunksArrivingInAnyOrderCompleteTheRequestAfterTheLast) {
  std::optional<std::vector<GuildMemberRecordPtr>> result;
  GuildMemberStore::FetchOptions options;
  // Four ids with 2 given twice; the request is expected to carry three.
  options.userIds = {id("2"), id("3"), id("2"), id("4")};
  members.fetchMembers(
      id("100"), options,
      [&](std::vector<GuildMemberRecordPtr> found, std::optional<std::string> error) {
        EXPECT_FALSE(error);
        result = std::move(found);
      });
  ASSERT_EQ(sent.size(), 1u);
  // The nonce ties incoming chunks to this request; the test expects 32 characters drawn only from
  // ASCII letters and digits.
  const auto nonce = sent[0].nonce;
  EXPECT_EQ(nonce.size(), 32u);
  EXPECT_EQ(
      nonce.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
      std::string::npos);
  // Duplicate ids are sent once.
  EXPECT_EQ(sent[0].userIds, (std::vector<Snowflake>{id("2"), id("3"), id("4")}));
  // The test expects presences to be requested along with these members.
  EXPECT_TRUE(sent[0].presences);

  // Chunks arrive as index 2 and then 0 of a count of 3; the callback must not fire until all
  // three indices are in, whatever their order.
  members.handleMembersChunk(id("100"), boost::json::array{memberJson("4", "dan")}, 2, 3, nonce);
  members.handleMembersChunk(id("100"), boost::json::array{memberJson("2", "bob")}, 0, 3, nonce);
  EXPECT_FALSE(result);
  // A chunk of another request counts for nothing here.
  members.handleMembersChunk(id("100"), boost::json::array{}, 0, 1, std::string("other"));
  EXPECT_FALSE(result);
  // Index 1 was the last one missing from 0..2, so the callback fires now with three members, the
  // request is cleared and the users reach the user store.
  members.handleMembersChunk(id("100"), boost::json::array{memberJson("3", "carol")}, 1, 3, nonce);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->size(), 3u);
  EXPECT_EQ(members.pendingRequestCount(), 0u);
  EXPECT_EQ(members.getMemberCount(id("100")), 3u);
  EXPECT_EQ(users.getUser(id("3"))->username(), "carol");
}

TEST_F(GuildMemberStoreTest, AnUnansweredRequestTimesOutAndLateChunksAreStillStored) {
  std::optional<std::string> failure;
  // Default options, so no user ids are given; only the timeout can end this request.
  members.fetchMembers(id("100"), {},
                       [&](auto, std::optional<std::string> error) { failure = std::move(error); });
  // One millisecond short of the timeout keeps the request alive; the next millisecond fails it
  // with the message checked below.
  scheduler.advanceBy(GuildMemberStore::REQUEST_TIMEOUT_MS - 1);
  EXPECT_FALSE(failure);
  scheduler.advanceBy(1);
  EXPECT_EQ(failure, "Request timed out");
  // The request is gone by now, yet a chunk carrying its nonce is still stored as members.
  members.handleMembersChunk(id("100"), boost::json::array{memberJson("2", "bob")}, 0, 1,
                             sent.at(0).nonce);
  EXPECT_TRUE(members.getMember(id("100"), id("2")));
}

TEST_F(GuildMemberStoreTest, EnsureLoadedAsksOnlyForUnknownMembers) {
  members.handleMemberAdd(id("100"), memberJson("2", "bob"));
  // Member 2 is known, so nothing is sent; once 3 is added, only the unknown id goes out.
  members.ensureMembersLoaded(id("100"), {id("2")});
  EXPECT_TRUE(sent.empty());
  members.ensureMembersLoaded(id("100"), {id("2"), id("3")});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].userIds, (std::vector<Snowflake>{id("3")}));
}

TEST_F(GuildMemberStoreTest, RemovalAndRoleDeletion) {
  members.handleMemberAdd(id("100"), memberJson("2", "bob", {"5", "6"}));
  // Deleting role 5 strips it from the member holding it and leaves role 6.
  members.handleGuildRoleDelete(id("100"), id("5"));
  EXPECT_EQ(members.getMember(id("100"), id("2"))->roles(), (std::vector<Snowflake>{id("6")}));
  // Removal drops the member, and the count for guild 100 falls to zero.
  members.handleMemberRemove(id("100"), id("2"));
  EXPECT_FALSE(members.getMember(id("100"), id("2")));
  EXPECT_EQ(members.getMemberCount(id("100")), 0u);
}

TEST(UserStoreTest, ConnectionOpenKeepsOnlyTheCurrentUserAndTheUsersAskedFor) {
  UserStore users{testing::localInstance()};
  // Users 2 and 3 are cached before the connection opens; only 2 is named as kept, so 3 is dropped
  // while 2 stays reachable by its tag friend#0001.
  users.cacheUsers(boost::json::array{userJson("2", "friend"), userJson("3", "stranger")});
  users.handleConnectionOpen(userJson("1", "me"), {id("2")});
  EXPECT_EQ(users.currentUserId(), id("1"));
  EXPECT_TRUE(users.getUser(id("2")));
  EXPECT_FALSE(users.getUser(id("3")));
  EXPECT_EQ(users.getUserByTag("friend#0001"), users.getUser(id("2")));
}

TEST(UserStoreTest, UpdatesMergeIntoTheKnownRecord) {
  UserStore users{testing::localInstance()};
  auto me = userJson("1", "me");
  me["email"] = "me@nerix.test";
  users.handleConnectionOpen(me);
  // A partial update: fields it lacks, such as email, keep their old values.
  users.handleUserUpdate(boost::json::object{{"id", "1"}, {"username", "renamed"}});
  const auto current = users.getCurrentUser();
  EXPECT_EQ(current->username(), "renamed");
  EXPECT_EQ(current->email().value(), "me@nerix.test");
}

// Authors come with every message: one that reads as the known user changes nothing, so views
// of users are not rebuilt, while a real change is announced once the batch is flushed.
TEST(UserStoreTest, AnAuthorLikeTheKnownUserKeepsItsRecordAndAnnouncesNothing) {
  UserStore users{testing::localInstance()};
  users.cacheUsers(boost::json::array{userJson("2", "friend")});
  int changes = 0;
  // Counts each notification the store sends.
  const auto subscription = users.subscribe([&] { ++changes; });
  const auto known = users.getUser(id("2"));
  // Builds a fresh record for user 2, as a message author would bring it, apart from the cached
  // one.
  const auto author = [&](const std::string& username) {
    return std::make_shared<const UserRecord>(
        UserRecord::fromJson(userJson("2", username), users.instanceDomain()));
  };
  // Same content as the cached record: the old pointer is kept and flushing announces nothing.
  users.putUser(author("friend"));
  users.flushChanges();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(users.getUser(id("2")), known);

  // A changed username replaces the record and gives one notification after the flush.
  users.putUser(author("renamed"));
  users.flushChanges();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(users.getUser(id("2"))->username(), "renamed");
}

TEST(ChannelDisplayNameTest, GroupNamesFromTheirMembers) {
  ManualScheduler scheduler;
  UserStore users{testing::localInstance()};
  RelationshipStore relationships(users);
  testing::RecordingMemberRequests memberRequests;
  GuildMemberStore members(users, scheduler, memberRequests);
  SelectedGuildStore selectedGuild;
  ChannelDisplayNameStore names(users, relationships, members, selectedGuild);
  users.handleConnectionOpen(userJson("1", "me"));
  users.cacheUsers(boost::json::array{userJson("2", "Bob"), userJson("10", "Al"),
                                      userJson("3", "Cy"), userJson("4", "Di"), userJson("5", "Ed"),
                                      userJson("6", "Flo")});
  // Builds group DM 700 (type 3) from recipient ids, taking each known user's JSON, or a
  // placeholder user named ghost for an unknown id.
  const auto group = [&](std::vector<std::string> recipients, const std::string& name = "") {
    boost::json::array list;
    for (const auto& recipient : recipients) list.push_back(boost::json::object{{"id", recipient}});
    auto channel = test::channelJson("700", 3, "", 0, name);
    ChannelRecord record = ChannelRecord::fromJson(channel, users.recordContext());
    // Recipients by id only: the users are already known.
    channel["recipients"] = boost::json::array{};
    for (const auto& recipient : recipients) {
      channel["recipients"].as_array().push_back(users.getUser(id(recipient))
                                                     ? users.getUser(id(recipient))->toJSON()
                                                     : userJson(recipient, "ghost"));
    }
    return std::make_shared<const ChannelRecord>(
        ChannelRecord::fromJson(channel, users.recordContext()));
  };
  // Syncing before an i18n function is set throws logic_error.
  EXPECT_THROW(names.syncChannel(group({"2"})), std::logic_error);
  // The lookup returns no translation for any key, so names use the built-in texts seen in the
  // cases.
  names.setI18n([](std::string_view) { return std::nullopt; });

  struct Case {
    std::vector<std::string> recipients;
    std::string name;
    std::string expected;
  };
  // Only the current user gives "me's Group"; with another user the current user is left out
  // ("Bob"); two others are joined with ", "; five others give "Unnamed Group"; a set name is
  // trimmed of spaces.
  const std::vector<Case> cases{
      {{"1"}, "", "me's Group"},
      {{"1", "2"}, "", "Bob"},
      {{"2", "10"}, "", "Bob, Al"},
      {{"2", "10", "3", "4", "5"}, "", "Unnamed Group"},
      {{"2", "10"}, "  Weekend  ", "Weekend"},
  };
  for (const auto& c : cases) {
    const auto channel = group(c.recipients, c.name);
    names.syncChannel(channel);
    EXPECT_EQ(names.channelName(*channel), c.expected) << c.expected;
  }
  // A user's rename reaches the computed name.
  names.syncChannel(group({"2", "10"}));
  // The rename alone is not checked; recomputeAll then refreshes the stored name of 700 to "Bob,
  // Alan".
  users.handleUserUpdate(boost::json::object{{"id", "10"}, {"username", "Alan"}});
  names.recomputeAll();
  EXPECT_EQ(names.getDisplayName(id("700")), "Bob, Alan");
}

// A DM is named as the user knows its recipient: a friend's nickname wins over the display name,
// and a member nick in the selected guild or the channel's own nick over both.
TEST(ChannelDisplayNameTest, DirectMessagesTakeTheRecipientsNameInContext) {
  ManualScheduler scheduler;
  UserStore users{testing::localInstance()};
  RelationshipStore relationships(users);
  testing::RecordingMemberRequests memberRequests;
  GuildMemberStore members(users, scheduler, memberRequests);
  SelectedGuildStore selectedGuild;
  ChannelDisplayNameStore names(users, relationships, members, selectedGuild);
  users.handleConnectionOpen(userJson("1", "me"));
  auto friendUser = userJson("2", "bob");
  friendUser["global_name"] = "Bob Global";
  // Builds DM 800 with bob as its only recipient; extra keys are copied over, replacing any key of
  // the same name.
  const auto dm = [&](boost::json::object extra = {}) {
    boost::json::object channel{
        {"id", "800"}, {"type", 1}, {"recipients", boost::json::array{friendUser}}};
    for (const auto& [key, value] : extra) channel[key] = value;
    return ChannelRecord::fromJson(channel, users.recordContext());
  };
  // With no relationship and no member nick, the recipient's global name is used.
  EXPECT_EQ(names.channelName(dm()), "Bob Global");
  relationships.loadRelationships(boost::json::array{
      boost::json::object{{"id", "2"}, {"type", 1}, {"nickname", "Bobby"}, {"user", friendUser}}});
  EXPECT_EQ(names.channelName(dm()), "Bobby");
  // The member's nick in the selected guild wins; without a selected guild it does not apply.
  members.handleMemberAdd(
      id("100"), boost::json::object{
                     {"user", friendUser}, {"nick", "Captain"}, {"roles", boost::json::array{}}});
  // The nick in guild 100 exists, but no guild is selected, so the friend nickname stays.
  EXPECT_EQ(names.channelName(dm()), "Bobby");
  selectedGuild.selectGuild(id("100"));
  EXPECT_EQ(names.channelName(dm()), "Captain");
  // Guild 200 holds no member for bob, so the channel's own nick map decides.
  selectedGuild.selectGuild(id("200"));
  EXPECT_EQ(names.channelName(dm({{"nicks", boost::json::object{{"2", "Channel Bob"}}}})),
            "Channel Bob");
  // An empty nickname counts as none; with guild 200 selected and no channel nick, the global name
  // returns.
  relationships.loadRelationships(boost::json::array{
      boost::json::object{{"id", "2"}, {"type", 1}, {"nickname", ""}, {"user", friendUser}}});
  EXPECT_EQ(names.channelName(dm()), "Bob Global");
}

TEST(SelectedChannelStoreTest, KeepsTheTwentyMostRecentVisitsAndExposesTwelve) {
  ManualScheduler clock;
  SelectedChannelStore selection(clock);
  // 21 visits one second apart in guild 100, to channel ids 1 through 21.
  for (int i = 1; i <= 21; ++i) {
    clock.advanceBy(1000);
    selection.selectChannel("100", Snowflake(static_cast<std::uint64_t>(i)));
  }
  const auto visits = selection.recentChannelVisits();
  // Only twelve visits are exposed, newest first, so channel 21 leads.
  ASSERT_EQ(visits.size(), 12u);
  EXPECT_EQ(visits.front().channelId, Snowflake(21));
  // Revisiting updates the visit instead of adding one.
  selection.selectChannel("100", Snowflake(5));
  EXPECT_EQ(selection.recentChannels().front(), Snowflake(5));
  // A route for guild 100 with no channel keeps 5 as the current channel.
  selection.handleRoute(std::string("100"), std::nullopt);
  EXPECT_EQ(selection.currentChannelId(), Snowflake(5));
  // Selecting no channel clears the current one.
  selection.selectChannel("100", std::nullopt);
  EXPECT_FALSE(selection.currentChannelId());
}

TEST(SelectedGuildStoreTest, SelectionNonceCountsEverySelection) {
  SelectedGuildStore selection;
  selection.selectGuild(id("100"));
  // Selecting the same guild again still counts, so the nonce reaches 2.
  selection.selectGuild(id("100"));
  EXPECT_EQ(selection.selectionNonce(), 2u);
  // The @me route clears the selected guild but keeps 100 as the last selected one.
  selection.handleRouteGuild(std::string("@me"));
  EXPECT_FALSE(selection.selectedGuildId());
  EXPECT_EQ(selection.lastSelectedGuildId(), id("100"));
}

TEST(RelationshipStoreTest, LoadUpdateRemoveAndBlocked) {
  UserStore users{testing::localInstance()};
  users.handleConnectionOpen(userJson("1", "me"));
  RelationshipStore relationships(users);
  // Loading a relationship also caches its user in the user store.
  relationships.loadRelationships(boost::json::array{
      boost::json::object{{"id", "2"}, {"type", 1}, {"user", userJson("2", "bob")}}});
  EXPECT_TRUE(users.getUser(id("2")));
  EXPECT_FALSE(relationships.isBlocked(id("2")));
  // The update changes the type from 1 to 2, which the store reports as blocked.
  relationships.updateRelationship(boost::json::object{{"id", "2"}, {"type", 2}});
  EXPECT_TRUE(relationships.isBlocked(id("2")));
  relationships.removeRelationship(id("2"));
  EXPECT_FALSE(relationships.getRelationship(id("2")));
}

}  // namespace
}  // namespace nerix
