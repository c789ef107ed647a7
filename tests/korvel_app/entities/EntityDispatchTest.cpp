/*
 * Tests how gateway events reach the entity stores of a ClientCore. It covers READY filling the
 * stores in a fixed order, guilds becoming available and unavailable, role, member, channel and
 * message events, settings, relationships, pins, and permissions across a resume. Each test
 * dispatches payloads built with the EntityJson helpers and the local guildEntry and roleJson,
 * then reads the results back through the core's EntityStoreSet. dispatch returns false when an
 * event has no handler or cannot be read as a whole. In that case the stores keep their previous
 * state, while single unreadable elements are just left out. A second dispatcher, set up over the
 * same stores, records the guild subscriptions the handlers request.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <memory>
#include <string>
#include <vector>

#include "ClientCore.hpp"
#include "EntityJson.hpp"
#include "constants/ChannelTypes.hpp"
#include "constants/Permissions.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ManualScheduler.hpp"
#include "stores/ChannelPinsStore.hpp"
#include "stores/MessageReactionsStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/gateway/ConnectionDispatchHandlers.hpp"
#include "stores/gateway/EntityDispatchHandlers.hpp"
#include "stores/gateway/EntityStoreSet.hpp"
#include "support/StoreDoubles.hpp"

namespace nerix {
namespace {

using boost::json::array;
using boost::json::object;
using test::channelJson;
using test::memberJson;
using test::userJson;

using test::id;

// Permissions are a decimal string, as in the overwrites below, not a number.
object roleJson(const std::string& roleId, const std::string& name, int position) {
  return object{{"id", roleId},         {"name", name},       {"color", 0},
                {"position", position}, {"permissions", "0"}, {"hoist", false},
                {"mentionable", false}};
}

// A guild as READY and GUILD_CREATE carry it.
object guildEntry(const std::string& guildId, const std::string& name, array channels = {},
                  array members = {}) {
  // The @everyone role reuses the guild's own id, and role "70" exists in every guild built here.
  // owner_id "1" makes the current user the owner, which the permission checks rely on.
  return object{{"id", guildId},
                {"properties", object{{"id", guildId}, {"name", name}, {"owner_id", "1"}}},
                {"roles", array{roleJson(guildId, "@everyone", 0), roleJson("70", "mods", 1)}},
                {"channels", std::move(channels)},
                {"members", std::move(members)},
                {"emojis", array{}},
                {"stickers", array{}},
                {"joined_at", "2024-01-01T00:00:00.000Z"},
                {"unavailable", false}};
}

// The stores as the client core builds and wires them, fed through its dispatcher. The guild
// subscriptions the handlers ask for are recorded by handlers of their own on a second
// dispatcher over the same stores.
class EntityDispatchTest : public ::testing::Test {
 protected:
  // These handlers act on the very stores the core owns, so an event sent through either
  // dispatcher changes the same state. Only this one passes the subscription recorder.
  EntityDispatchTest() {
    installEntityDispatchHandlers(
        subscribingDispatcher, core.entities(), core.messages(), core.messageReferences(),
        MessageSideStores{core.messageReactions(), core.channelPins(), core.typing()},
        core.drafts(), core.slowmode(), subscriptions);
    // READY writes its session id through this pointer; test 493 expects lastSessionId to hold
    // "s1" afterwards.
    context.lastReadySessionId = &lastSessionId;
  }

  bool dispatch(std::string_view name, const boost::json::value& payload) {
    return core.dispatcher().dispatch(name, payload, context);
  }
  // The same, recording the subscriptions to guilds.
  bool dispatchSubscribing(std::string_view name, const boost::json::value& payload) {
    return subscribingDispatcher.dispatch(name, payload, context);
  }

  // Guild 100 has one channel and two members, guild 200 is empty, and guild 300 is only an id
  // marked unavailable. There is one DM with carol, one friend relationship with user 9, and that
  // DM is pinned.
  object readyPayload() {
    array privateChannels{object{
        {"id", "500"}, {"type", ChannelTypes::DM}, {"recipients", array{userJson("3", "carol")}}}};
    // The channel's own guild id is empty, yet test 493 expects guild 100 on it, so READY assigns
    // the guild of the entry that holds it.
    array guildList{
        guildEntry("100", "Zebra Club",
                   array{channelJson("101", ChannelTypes::GUILD_TEXT, "", 1, "general")},
                   array{memberJson("1", "me"), memberJson("2", "bob")}),
        guildEntry("200", "alpha house"), object{{"id", "300"}, {"unavailable", true}}};
    return object{{"session_id", "s1"},
                  {"user", userJson("1", "me")},
                  {"users", array{userJson("2", "bob")}},
                  {"guilds", std::move(guildList)},
                  {"private_channels", std::move(privateChannels)},
                  {"relationships",
                   array{object{{"id", "9"}, {"type", 1}, {"user", userJson("9", "friend")}}}},
                  {"pinned_dms", array{"500"}},
                  {"user_settings", object{{"status", "dnd"}, {"locale", "de"}}},
                  {"auth_session_id_hash", "hash"}};
  }

  boost::asio::io_context loop;
  ManualScheduler scheduler;
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  ClientCore core{loop, scheduler, *storage, nullptr, ClientCore::Options{}};
  EntityStoreSet* set = &core.entities();
  testing::RecordingSubscriptions subscriptions;
  // A reference into subscriptions; it stays valid because that member is declared above and lives
  // as long as the fixture.
  const std::vector<Snowflake>& subscribed = subscriptions.subscribed;
  GatewayDispatcher subscribingDispatcher;
  std::optional<std::string> lastSessionId;
  DispatchContext context;
};

TEST_F(EntityDispatchTest, ReadyFillsTheStoresInOrderAndKeepsTheUsersOfRelationships) {
  std::vector<std::string> order;
  // Each store gets a callback that logs its name, skipping a repeat of the name just logged, so a
  // run of notifications from one store counts once.
  const auto record = [&order](std::string name) {
    return [&order, name] {
      if (order.empty() || order.back() != name) order.push_back(name);
    };
  };
  const auto s1 = set->availability.subscribe(record("availability"));
  const auto s2 = set->pinnedDMs.subscribe(record("pinned"));
  const auto s3 = set->relationships.subscribe(record("relationships"));
  const auto s4 = set->users.subscribe(record("users"));
  const auto s5 = set->guilds.subscribe(record("guilds"));
  const auto s6 = set->userSettings.subscribe(record("settings"));
  const auto s7 = set->guildList.subscribe(record("guildList"));
  const auto s8 = set->members.subscribe(record("members"));
  const auto s9 = set->channels.subscribe(record("channels"));

  ASSERT_TRUE(dispatch("READY", readyPayload()));

  // Each store hears first in READY's order (later notifications may repeat earlier stores).
  std::vector<std::string> firsts;
  // Keeps only the first appearance of each name, which gives the order in which the stores were
  // first notified.
  for (const auto& name : order) {
    if (std::find(firsts.begin(), firsts.end(), name) == firsts.end()) firsts.push_back(name);
  }
  EXPECT_EQ(firsts,
            (std::vector<std::string>{"availability", "pinned", "relationships", "users", "guilds",
                                      "settings", "guildList", "members", "channels"}));
  // The friend cached by the relationships survived the user store's reset.
  ASSERT_TRUE(set->users.getUser(id("9")));
  EXPECT_EQ(set->users.getUser(id("9"))->username(), "friend");
  EXPECT_TRUE(set->users.getUser(id("2")));
  EXPECT_TRUE(set->users.getUser(id("3")));  // a DM recipient
  EXPECT_EQ(set->users.currentUserId(), id("1"));

  // Only 100 and 200 count; guild 300 arrived unavailable and is tracked by the availability store
  // instead.
  EXPECT_EQ(set->guilds.size(), 2u);
  EXPECT_TRUE(set->availability.isUnavailable(id("300")));
  EXPECT_EQ(set->availability.totalUnavailableGuilds(), 1u);
  // No folders: by name in the user's locale, case aside.
  ASSERT_EQ(set->guildList.guilds().size(), 2u);
  // A plain byte comparison would put "Zebra Club" first, because 'Z' sorts below 'a'; the
  // expected order shows case is ignored.
  EXPECT_EQ(set->guildList.guilds()[0]->name(), "alpha house");
  EXPECT_EQ(set->members.getMemberCount(id("100")), 2u);
  ASSERT_TRUE(set->channels.getChannel(id("101")));
  EXPECT_EQ(set->channels.getChannel(id("101"))->guildId(), id("100"));
  EXPECT_TRUE(set->channels.getChannel(id("1")));  // personal notes
  EXPECT_TRUE(set->pinnedDMs.isPinned(id("500")));
  EXPECT_EQ(set->userSettings.status(), "dnd");
  EXPECT_EQ(set->userSettings.locale(), "de");
  EXPECT_TRUE(set->userSettings.hydrated());
  EXPECT_EQ(lastSessionId, "s1");
}

TEST_F(EntityDispatchTest, ReadyWithoutAvailableGuildsGivesEmptyGuildStores) {
  auto ready = readyPayload();
  // Every guild is unavailable, yet the private channels of the same READY are still stored.
  ready["guilds"] = array{object{{"id", "300"}, {"unavailable", true}},
                          object{{"id", "301"}, {"unavailable", true}}};
  ASSERT_TRUE(dispatch("READY", ready));
  EXPECT_EQ(set->guilds.size(), 0u);
  EXPECT_TRUE(set->guildList.guilds().empty());
  EXPECT_EQ(set->availability.totalUnavailableGuilds(), 2u);
  EXPECT_TRUE(set->channels.getChannel(id("500")));
}

TEST_F(EntityDispatchTest, GuildCreateWithAMissingOrMalformedListMarksTheGuildUnavailable) {
  ASSERT_TRUE(dispatch("READY", readyPayload()));
  struct Case {
    const char* what;
    std::function<void(object&)> spoil;
  };
  const std::vector<Case> cases{
      {"no roles", [](object& g) { g.erase("roles"); }},
      {"no emojis", [](object& g) { g.erase("emojis"); }},
      {"channels not a list", [](object& g) { g["channels"] = object{}; }},
      {"members null", [](object& g) { g["members"] = nullptr; }},
      {"marked unavailable", [](object& g) { g["unavailable"] = true; }},
  };
  // Each case sends guild 400 again, so the previous case must have left nothing of it behind for
  // these checks to mean anything.
  for (const auto& c : cases) {
    auto guild = guildEntry("400", "New", array{channelJson("401", ChannelTypes::GUILD_TEXT)});
    c.spoil(guild);
    // The event is still reported as handled, even though the guild is rejected, because it is
    // applied by marking guild 400 unavailable.
    ASSERT_TRUE(dispatch("GUILD_CREATE", guild)) << c.what;
    EXPECT_FALSE(set->guilds.getGuild(id("400"))) << c.what;
    EXPECT_FALSE(set->channels.getChannel(id("401"))) << c.what;
    EXPECT_TRUE(set->availability.isUnavailable(id("400"))) << c.what;
  }

  // The selected guild is subscribed to when it is created, not when it is synced.
  set->selectedGuild.selectGuild(id("400"));
  ASSERT_TRUE(dispatchSubscribing("GUILD_SYNC", guildEntry("400", "New")));
  EXPECT_TRUE(subscribed.empty());
  ASSERT_TRUE(dispatchSubscribing(
      "GUILD_CREATE", guildEntry("400", "New", array{channelJson("401", ChannelTypes::GUILD_TEXT)},
                                 array{memberJson("1", "me")})));
  EXPECT_EQ(subscribed, std::vector<Snowflake>{id("400")});
  EXPECT_TRUE(set->guilds.getGuild(id("400")));
  EXPECT_FALSE(set->availability.isUnavailable(id("400")));
  EXPECT_EQ(set->channels.getChannel(id("401"))->guildId(), id("400"));
  EXPECT_TRUE(set->members.getMember(id("400"), id("1")));
  // Guilds 100, 200 and now 400.
  EXPECT_EQ(set->guildList.guilds().size(), 3u);

  // Unavailable again: the guild list keeps a copy marked unavailable, the rest forget it.
  ASSERT_TRUE(dispatch("GUILD_DELETE", object{{"id", "400"}, {"unavailable", true}}));
  EXPECT_FALSE(set->guilds.getGuild(id("400")));
  EXPECT_FALSE(set->channels.getChannel(id("401")));
  EXPECT_EQ(set->members.getMemberCount(id("400")), 0u);
  // The list still holds three: the unavailable copy of 400 stays in it.
  ASSERT_EQ(set->guildList.guilds().size(), 3u);
  // Left for good: gone from the list too.
  ASSERT_TRUE(dispatch("GUILD_DELETE", object{{"id", "400"}}));
  EXPECT_EQ(set->guildList.guilds().size(), 2u);
  EXPECT_FALSE(set->availability.isUnavailable(id("400")));
}

// One element that cannot be read is left out; everything else of the event applies.
TEST_F(EntityDispatchTest, AMalformedElementIsLeftOutAndTheRestOfTheEventApplies) {
  auto ready = readyPayload();
  // A reference into the payload, so the pushes below change the READY that is sent.
  auto& zebra = ready["guilds"].as_array()[0].as_object();
  // A member whose user is neither complete nor among READY's users.
  zebra["members"].as_array().push_back(
      object{{"user", object{{"id", "77"}}}, {"roles", array{}}, {"joined_at", nullptr}});
  zebra["channels"].as_array().push_back(object{{"id", "not an id"}, {"type", 0}});
  zebra["channels"].as_array().push_back(
      channelJson("102", ChannelTypes::GUILD_TEXT, "", 2, "random"));
  // A user with only an id, a DM with no id, a pinned entry that is a number and a guild whose
  // properties are not an object: each one alone cannot be read.
  ready["users"].as_array().push_back(object{{"id", "78"}});
  ready["private_channels"].as_array().push_back(object{{"type", ChannelTypes::DM}});
  ready["pinned_dms"].as_array().push_back(12);
  ready["guilds"].as_array().push_back(object{{"id", "600"}, {"properties", 5}});
  bool readyReported = false;
  // The ready callback still fires although parts of the payload were left out.
  context.ready = [&] { readyReported = true; };
  ASSERT_TRUE(dispatch("READY", ready));
  EXPECT_TRUE(readyReported);
  EXPECT_TRUE(set->guilds.getGuild(id("100")));
  EXPECT_TRUE(set->channels.getChannel(id("101")));
  EXPECT_TRUE(set->channels.getChannel(id("102")));
  EXPECT_TRUE(set->channels.getChannel(id("500")));
  EXPECT_TRUE(set->members.getMember(id("100"), id("2")));
  EXPECT_FALSE(set->members.getMember(id("100"), id("77")));
  EXPECT_TRUE(set->users.getUser(id("2")));
  // The numeric pin 12 was dropped and the readable pin 500 kept.
  EXPECT_EQ(set->pinnedDMs.pinnedDMs(), std::vector<Snowflake>{id("500")});
  // The unreadable guild waits, unavailable, for a GUILD_CREATE that can be read.
  EXPECT_TRUE(set->availability.isUnavailable(id("600")));
  // Permissions were built: the owner's guild channel can be viewed.
  EXPECT_TRUE(
      set->permissions.can(Permissions::VIEW_CHANNEL, *set->channels.getChannel(id("101"))));

  // GUILD_CREATE: the bad channel and member go, the guild comes.
  auto guild = guildEntry("400", "New",
                          array{object{{"id", "401"}, {"type", "text"}},
                                channelJson("402", ChannelTypes::GUILD_TEXT, "", 0, "ok")},
                          array{memberJson("1", "me"), object{{"user", 5}}});
  ASSERT_TRUE(dispatch("GUILD_CREATE", guild));
  EXPECT_TRUE(set->guilds.getGuild(id("400")));
  EXPECT_FALSE(set->channels.getChannel(id("401")));
  EXPECT_TRUE(set->channels.getChannel(id("402")));
  EXPECT_TRUE(set->members.getMember(id("400"), id("1")));

  // A message whose author's member cannot be stored still arrives; good mentions are stored.
  auto mention = userJson("6", "fay");
  mention["member"] = object{{"roles", array{}}};
  const object message{{"id", "950"},
                       {"channel_id", "101"},
                       {"guild_id", "100"},
                       {"author", userJson("7", "gus")},
                       {"member", object{{"roles", "not a list"}}},
                       {"mentions", array{mention}},
                       {"content", "hi"}};
  ASSERT_TRUE(dispatch("MESSAGE_CREATE", message));
  EXPECT_EQ(set->channels.getChannel(id("101"))->lastMessageId(), id("950"));
  EXPECT_FALSE(set->members.getMember(id("100"), id("7")));
  EXPECT_TRUE(set->members.getMember(id("100"), id("6")));
}

TEST_F(EntityDispatchTest, AReadyWithoutAReadableUserChangesNothing) {
  ASSERT_TRUE(dispatch("READY", readyPayload()));
  auto ready = readyPayload();
  // A current user with only an id cannot be read, and the empty guild list would wipe guild 100
  // if the event were applied.
  ready["user"] = object{{"id", "1"}};
  ready["guilds"] = array{};
  EXPECT_FALSE(dispatch("READY", ready));
  EXPECT_TRUE(set->guilds.getGuild(id("100")));
  EXPECT_TRUE(set->channels.getChannel(id("101")));
  EXPECT_EQ(set->users.getCurrentUser()->username(), "me");
}

TEST_F(EntityDispatchTest, RoleAndMemberEventsReachGuildsMembersAndChannels) {
  auto ready = readyPayload();
  auto channel = channelJson("101", ChannelTypes::GUILD_TEXT, "", 1, "general");
  // An overwrite for role 70 allowing 1024, and the member below holds role 70, so a role deletion
  // has three places to reach.
  channel["permission_overwrites"] =
      array{object{{"id", "70"}, {"type", 0}, {"allow", "1024"}, {"deny", "0"}}};
  ready["guilds"].as_array()[0].as_object()["channels"] = array{channel};
  ready["guilds"].as_array()[0].as_object()["members"] = array{memberJson("1", "me", array{"70"})};
  ASSERT_TRUE(dispatch("READY", ready));

  // One role deletion removes the role from the guild, from the member's roles and from the
  // channel's overwrites.
  ASSERT_TRUE(dispatch("GUILD_ROLE_DELETE", object{{"guild_id", "100"}, {"role_id", "70"}}));
  EXPECT_FALSE(set->guilds.getGuild(id("100"))->getRole(id("70")));
  EXPECT_TRUE(set->members.getMember(id("100"), id("1"))->roles().empty());
  EXPECT_TRUE(set->channels.getChannel(id("101"))->permissionOverwrites().empty());

  ASSERT_TRUE(dispatch("GUILD_ROLE_CREATE",
                       object{{"guild_id", "100"}, {"role", roleJson("71", "helpers", 1)}}));
  EXPECT_EQ(set->guilds.getGuild(id("100"))->getRole(id("71"))->name(), "helpers");

  auto added = memberJson("4", "dora");
  // Member events carry their guild id at the top level, next to the member fields.
  added["guild_id"] = "100";
  ASSERT_TRUE(dispatch("GUILD_MEMBER_ADD", added));
  EXPECT_TRUE(set->members.getMember(id("100"), id("4")));
  EXPECT_EQ(set->users.getUser(id("4"))->username(), "dora");
  ASSERT_TRUE(dispatch("GUILD_MEMBER_REMOVE",
                       object{{"guild_id", "100"}, {"user", userJson("4", "dora")}}));
  EXPECT_FALSE(set->members.getMember(id("100"), id("4")));

  // A member event without its guild is skipped and the next event still applies.
  EXPECT_FALSE(dispatch("GUILD_MEMBER_ADD", memberJson("5", "eve")));
  ASSERT_TRUE(dispatch("GUILD_MEMBERS_CHUNK", object{{"guild_id", "100"},
                                                     {"members", array{memberJson("5", "eve")}},
                                                     {"chunk_index", 0},
                                                     {"chunk_count", 1}}));
  EXPECT_TRUE(set->members.getMember(id("100"), id("5")));
}

TEST_F(EntityDispatchTest, ChannelEventsAndPassiveUpdates) {
  ASSERT_TRUE(dispatch("READY", readyPayload()));
  // The selection is keyed by the guild id as text, and test 724 checks that deleting the channel
  // clears it.
  set->selectedChannel.selectChannel("100", id("101"));

  ASSERT_TRUE(
      dispatch("CHANNEL_CREATE", channelJson("102", ChannelTypes::GUILD_TEXT, "100", 2, "random")));
  // Only the topic is sent, and the existing name must survive the update.
  ASSERT_TRUE(dispatch("CHANNEL_UPDATE", object{{"id", "102"}, {"topic", "anything"}}));
  const auto updated = set->channels.getChannel(id("102"));
  EXPECT_EQ(updated->name(), "random");  // merged, not replaced
  EXPECT_EQ(updated->topic(), "anything");

  // Malformed: skipped, and the store is as it was.
  EXPECT_FALSE(dispatch("CHANNEL_CREATE", object{{"type", 0}}));
  EXPECT_FALSE(dispatch("CHANNEL_DELETE", array{}));

  // Creates, updates and deletes in one event. The unknown id 999 in the delete list is ignored,
  // and the rest still applies.
  ASSERT_TRUE(dispatch(
      "PASSIVE_UPDATES",
      object{{"guild_id", "100"},
             {"created_channels", array{channelJson("103", ChannelTypes::GUILD_VOICE, "100", 3)}},
             {"updated_channels", array{object{{"id", "102"}, {"name", "fun"}}}},
             {"deleted_channel_ids", array{"101", "999"}}}));
  EXPECT_TRUE(set->channels.getChannel(id("103")));
  EXPECT_EQ(set->channels.getChannel(id("102"))->name(), "fun");
  EXPECT_FALSE(set->channels.getChannel(id("101")));
  // The selection of the deleted channel went with it.
  EXPECT_FALSE(set->selectedChannel.selectedChannelId("100"));
}

TEST_F(EntityDispatchTest, MessageMembersAreStoredBeforeTheMessage) {
  ASSERT_TRUE(dispatch("READY", readyPayload()));
  auto mention = userJson("6", "fay");
  // The mention's member sits inside the mentioned user object rather than in a list of its own.
  mention["member"] = object{{"roles", array{}}, {"joined_at", "2024-01-01T00:00:00.000Z"}};
  const object message{
      {"id", "900"},
      {"channel_id", "101"},
      {"guild_id", "100"},
      {"author", userJson("7", "gus")},
      {"member",
       object{{"roles", array{}}, {"nick", "Gussie"}, {"joined_at", "2024-01-01T00:00:00.000Z"}}},
      {"mentions", array{mention}},
      {"content", "hi"}};
  // The member of the author and the member of the mention are both stored, together with the
  // message.
  ASSERT_TRUE(dispatch("MESSAGE_CREATE", message));
  ASSERT_TRUE(set->members.getMember(id("100"), id("7")));
  EXPECT_EQ(set->members.getMember(id("100"), id("7"))->nick(), "Gussie");
  EXPECT_TRUE(set->members.getMember(id("100"), id("6")));
  EXPECT_EQ(set->channels.getChannel(id("101"))->lastMessageId(), id("900"));

  // A typing event also carries a member, and that member gets stored too.
  ASSERT_TRUE(dispatch("TYPING_START", object{{"channel_id", "101"},
                                              {"guild_id", "100"},
                                              {"user_id", "8"},
                                              {"member", memberJson("8", "hal")}}));
  EXPECT_TRUE(set->members.getMember(id("100"), id("8")));
}

// Public copies of the current user come in READY's users, as a DM recipient, inside member
// and message events; none of them may erase the private members of the user's own payload.
TEST_F(EntityDispatchTest, PublicCopiesOfTheCurrentUserKeepItsPrivateMembers) {
  auto ready = readyPayload();
  auto me = userJson("1", "me");
  me["email"] = "me@nerix.test";
  me["verified"] = true;
  me["mfa_enabled"] = true;
  me["phone"] = "+15550001";
  ready["user"] = me;
  // A public copy of the current user with the same id arrives in READY's users list, and a second
  // one arrives as a recipient of DM 501 below.
  ready["users"].as_array().push_back(userJson("1", "me"));
  ready["private_channels"].as_array().push_back(
      object{{"id", "501"},
             {"type", ChannelTypes::DM},
             {"recipients", array{userJson("1", "me"), userJson("2", "bob")}}});
  ASSERT_TRUE(dispatch("READY", ready));
  // Run after every event that carries a public copy of user 1; the step name marks which event
  // broke the private fields.
  const auto expectPrivate = [&](const char* step) {
    const auto current = set->users.getCurrentUser();
    ASSERT_TRUE(current) << step;
    EXPECT_EQ(current->email().optional(), "me@nerix.test") << step;
    ASSERT_TRUE(current->privateFields()) << step;
    EXPECT_EQ(current->privateFields()->verified.optional(), true) << step;
    EXPECT_EQ(current->privateFields()->mfaEnabled.optional(), true) << step;
    EXPECT_EQ(current->privateFields()->phone.optional(), "+15550001") << step;
    EXPECT_TRUE(current->isClaimed()) << step;
  };
  expectPrivate("READY");

  ASSERT_TRUE(dispatch("CHANNEL_CREATE",
                       object{{"id", "502"},
                              {"type", ChannelTypes::GROUP_DM},
                              {"recipients", array{userJson("1", "me"), userJson("3", "carol")}}}));
  expectPrivate("CHANNEL_CREATE");
  auto renamed = userJson("1", "me");
  // The public copy changes the global name, and test 801 expects that change to apply while the
  // private fields stay.
  renamed["global_name"] = "Me Again";
  ASSERT_TRUE(dispatch("GUILD_MEMBER_UPDATE",
                       object{{"guild_id", "100"}, {"user", renamed}, {"roles", array{}}}));
  expectPrivate("GUILD_MEMBER_UPDATE");
  EXPECT_EQ(set->users.getCurrentUser()->globalName(), "Me Again");
  const object message{{"id", "901"},
                       {"channel_id", "101"},
                       {"guild_id", "100"},
                       {"author", userJson("1", "me")},
                       {"member", object{{"roles", array{}}}},
                       {"mentions", array{userJson("1", "me")}},
                       {"content", "hi"}};
  ASSERT_TRUE(dispatch("MESSAGE_CREATE", message));
  expectPrivate("MESSAGE_CREATE");
}

TEST_F(EntityDispatchTest, UserSettingsRelationshipsAndPins) {
  ASSERT_TRUE(dispatch("READY", readyPayload()));
  // The folder gives ids and guilds but no icon; test 822 expects "folder" as the icon it falls
  // back to.
  ASSERT_TRUE(dispatch(
      "USER_SETTINGS_UPDATE",
      object{{"status", "busy"},
             {"guild_folders", array{object{{"id", 7}, {"guild_ids", array{"100", "200"}}}}}}));
  // The test expects the unknown status "busy" to be read as "offline".
  EXPECT_EQ(set->userSettings.status(), "offline");
  // The folder order now puts Zebra Club first.
  EXPECT_EQ(set->guildList.guilds()[0]->id(), id("100"));
  EXPECT_EQ(set->userSettings.guildFolders()[0].icon, "folder");

  // An empty list unpins everything, including DM 500.
  ASSERT_TRUE(dispatch("USER_PINNED_DMS_UPDATE", array{}));
  EXPECT_FALSE(set->pinnedDMs.isPinned(id("500")));
  // A list whose only entry cannot be read is rejected as a whole.
  EXPECT_FALSE(dispatch("USER_PINNED_DMS_UPDATE", array{"not an id"}));

  // Relationship type 2 is expected to count as blocked.
  ASSERT_TRUE(dispatch("RELATIONSHIP_ADD",
                       object{{"id", "10"}, {"type", 2}, {"user", userJson("10", "troll")}}));
  EXPECT_TRUE(set->relationships.isBlocked(id("10")));
  ASSERT_TRUE(dispatch("RELATIONSHIP_REMOVE", object{{"id", "10"}}));
  EXPECT_FALSE(set->relationships.getRelationship(id("10")));

  ASSERT_TRUE(dispatch("USER_UPDATE", userJson("1", "renamed")));
  EXPECT_EQ(set->users.getCurrentUser()->username(), "renamed");

  // Not registered: nothing happens.
  EXPECT_FALSE(dispatch("SOMETHING_NEW", object{{"id", "1"}}));
}

TEST_F(EntityDispatchTest, PermissionsComeBackWhenTheSessionResumes) {
  ASSERT_TRUE(dispatch("READY", readyPayload()));
  const auto channel = set->channels.getChannel(id("101"));
  // The current user owns guild 100.
  ASSERT_TRUE(set->permissions.can(Permissions::VIEW_CHANNEL, *channel));
  // Clearing the permission sets, as a connection close does, makes every check fail until they
  // are built again.
  set->permissions.handleConnectionClose();
  EXPECT_FALSE(set->permissions.can(Permissions::VIEW_CHANNEL, *channel));
  // RESUMED rebuilds the sets, and since user 1 owns guild 100, viewing is allowed again.
  ASSERT_TRUE(dispatch("RESUMED", object{}));
  EXPECT_TRUE(set->permissions.can(Permissions::VIEW_CHANNEL, *channel));

  // A channel created later gets its permission set at once.
  ASSERT_TRUE(dispatch("CHANNEL_CREATE", channelJson("104", ChannelTypes::GUILD_TEXT, "100", 4)));
  // The check uses a context built from channel 104's id alone; the new channel has its
  // permissions at once, without a READY or RESUMED.
  EXPECT_TRUE(set->permissions.can(Permissions::SEND_MESSAGES,
                                   PermissionStore::Context{id("104"), std::nullopt}));
}

}  // namespace
}  // namespace nerix
