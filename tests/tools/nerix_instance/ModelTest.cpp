/*
 * Checks the model a running instance serves. One test reads the READY payload from a gateway
 * identify, and another reads the REST guild, role, member, channel and relationship routes. A
 * third shows that refused control-route and API requests leave a guild's channels and roles
 * unchanged. The last shows that the seed loader throws on malformed entities, with a message
 * naming the offending field. Lists are searched with findBy, whose result is asserted non-null
 * before use in most places.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "InstanceTest.hpp"
#include "SeedLoader.hpp"
#include "TestGatewayClient.hpp"

namespace nerix::instance::test {
namespace {

namespace json = boost::json;

using InstanceModelTest = InstanceTest;

// Linear scan that returns the first item whose key text equals value, or null if none does; the
// pointer refers into list and is valid only while list lives.
const json::value* findBy(const json::value& list, std::string_view key, std::string_view value) {
  for (const auto& item : list.as_array()) {
    if (text(item, key) == value) return &item;
  }
  return nullptr;
}

TEST_F(InstanceModelTest, ReadyCarriesTheWholeModel) {
  TestGatewayClient gateway(instance.port());
  // identify answers with a gateway frame whose payload sits under "d".
  const auto ready = member(gateway.identify(kAdaToken), "d");
  ASSERT_TRUE(ready.is_object());
  const std::string ada = text(member(ready, "user"), "id");

  const auto guilds = member(ready, "guilds");
  const auto* club = findBy(guilds, "id", guildId("Compiler Club"));
  ASSERT_NE(club, nullptr);
  const std::string clubId = text(*club, "id");
  const auto roles = member(*club, "roles");
  // The @everyone role is found by the guild's own id, because it shares that id.
  const auto* everyone = findBy(roles, "id", clubId);
  ASSERT_NE(everyone, nullptr);
  // The exact permission string of @everyone is compared as served.
  EXPECT_EQ(text(*everyone, "permissions"), "8933636165185");
  const auto* moderator = findBy(roles, "name", "Moderator");
  ASSERT_NE(moderator, nullptr);
  EXPECT_EQ(member(*moderator, "hoist"), true);
  const auto members = member(*club, "members");
  EXPECT_EQ(members.as_array().size(), 4u);
  // Only the entry for the kAdaToken user is checked; every other member is skipped.
  for (const auto& entry : members.as_array()) {
    if (text(member(entry, "user"), "id") != ada) continue;
    EXPECT_EQ(text(entry, "nick"), "Countess");
    // The member's roles must be exactly the Moderator id, with no @everyone entry listed.
    EXPECT_EQ(member(entry, "roles"), (json::array{text(*moderator, "id")}));
    EXPECT_FALSE(text(entry, "joined_at").empty());
  }
  // Every channel of the guild is sent, the hidden one too, with its overwrites.
  const auto channels = member(*club, "channels");
  const auto* organisers = findBy(channels, "name", "organisers");
  ASSERT_NE(organisers, nullptr);
  EXPECT_EQ(member(*organisers, "permission_overwrites").as_array().size(), 2u);
  const auto* review = findBy(channels, "name", "code-review");
  ASSERT_NE(review, nullptr);
  // The first overwrite of #code-review is a member overwrite (type 1) for the kAdaToken user.
  const auto overwrite = member(*review, "permission_overwrites").as_array().at(0);
  EXPECT_EQ(text(overwrite, "id"), ada);
  EXPECT_EQ(member(overwrite, "type"), 1);
  EXPECT_EQ(text(overwrite, "deny"), "2048");
  // #parsers sits under the Workshop category, and Pairing carries a user limit of 4.
  EXPECT_EQ(text(*findBy(channels, "name", "parsers"), "parent_id"),
            text(*findBy(channels, "name", "Workshop"), "id"));
  EXPECT_EQ(member(*findBy(channels, "name", "Pairing"), "user_limit"), 4);
  const auto* lounge = findBy(guilds, "id", guildId("Nerix Lounge"));
  ASSERT_NE(lounge, nullptr);
  EXPECT_EQ(member(*lounge, "emojis").as_array().size(), 2u);
  EXPECT_EQ(member(*lounge, "stickers").as_array().size(), 1u);

  // Maps each relationship's username to its type. Comparing the whole map rejects extra or
  // missing relationships as well as wrong types.
  std::map<std::string, std::int64_t> relationshipTypes;
  const auto relationships = member(ready, "relationships");
  for (const auto& relationship : relationships.as_array()) {
    relationshipTypes[text(member(relationship, "user"), "username")] =
        member(relationship, "type").as_int64();
  }
  EXPECT_EQ(relationshipTypes,
            (std::map<std::string, std::int64_t>{
                {"grace", 1}, {"linus", 1}, {"frances", 3}, {"ken", 4}, {"edsger", 2}}));
  std::set<std::string> online;
  const auto presences = member(ready, "presences");
  for (const auto& presence : presences.as_array()) {
    online.insert(text(member(presence, "user"), "id"));
  }
  // Counts distinct user ids among the presences.
  EXPECT_EQ(online.size(), 5u);  // not Ken (offline) nor Edsger (invisible)
  EXPECT_FALSE(online.contains(userIdOf(kKenToken)));

  const auto readStates = member(ready, "read_states");
  EXPECT_EQ(readStates.as_array().size(), 6u);
  const auto* general = findBy(readStates, "id", channelId("Nerix Lounge", "general"));
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(member(*general, "mention_count"), 0);
  // #general has messages, so its read state names a last message.
  EXPECT_FALSE(text(*general, "last_message_id").empty());

  const auto settings = member(ready, "user_settings");
  EXPECT_EQ(text(settings, "theme"), "dark");
  EXPECT_EQ(member(settings, "afk_timeout"), 300);
  EXPECT_EQ(member(settings, "render_embeds"), true);  // a default
  const auto folders = member(settings, "guild_folders").as_array();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(member(folders[1], "guild_ids").as_array().size(), 2u);
  // Four per-guild settings entries, of which exactly one has a null guild_id.
  const auto guildSettings = member(ready, "user_guild_settings");
  ASSERT_EQ(guildSettings.as_array().size(), 4u);
  std::size_t privateEntries = 0;
  for (const auto& entry : guildSettings.as_array()) {
    privateEntries += member(entry, "guild_id").is_null() ? 1 : 0;
    EXPECT_TRUE(member(entry, "channel_overrides").is_object());
    EXPECT_TRUE(member(entry, "mobile_push").is_bool());
  }
  EXPECT_EQ(privateEntries, 1u);
  // notes is an object keyed per user, and two are seeded.
  EXPECT_EQ(member(ready, "notes").as_object().size(), 2u);
  EXPECT_EQ(member(ready, "pinned_dms").as_array().size(), 2u);
  EXPECT_TRUE(member(ready, "favorite_memes").is_array());
  EXPECT_EQ(text(ready, "country_code"), "US");
  EXPECT_FALSE(member(ready, "rtc_regions").as_array().empty());
  const auto privateChannels = member(ready, "private_channels");
  const auto* crew = findBy(privateChannels, "name", "Retro crew");
  ASSERT_NE(crew, nullptr);
  // The private group "Retro crew" is owned by the kAdaToken user.
  EXPECT_EQ(text(*crew, "owner_id"), ada);
}

TEST_F(InstanceModelTest, GuildRoutesServeTheGuildItsRolesAndMembers) {
  const std::string retro = guildId("Retro Computing");
  const auto guild = api(kAdaToken, "GET", "/guilds/" + retro).json();
  EXPECT_EQ(text(guild, "name"), "Retro Computing");
  EXPECT_EQ(text(guild, "owner_id"), userIdOf(kLinusToken));
  EXPECT_EQ(member(guild, "member_count"), 4);
  EXPECT_EQ(member(guild, "roles").as_array().size(), 3u);
  EXPECT_EQ(text(guild, "system_channel_id"), channelId("Retro Computing", "chat"));
  EXPECT_EQ(api(kAdaToken, "GET", "/guilds/" + retro + "/roles").json().as_array().size(), 3u);

  // Members come in user id order, `limit` at a time after `after`.
  std::vector<std::string> all;
  // "0" lies below every id, so the first page starts at the lowest user id.
  std::string after = "0";
  // Stops at the first page shorter than 3. With 4 members, the first page holds 3 and after
  // becomes the third id; the second page holds 1, and the loop breaks. A member count that is a
  // multiple of 3 costs one extra, empty page.
  for (;;) {
    const auto page =
        api(kAdaToken, "GET", "/guilds/" + retro + "/members?limit=3&after=" + after).json();
    for (const auto& entry : page.as_array()) all.push_back(text(member(entry, "user"), "id"));
    if (page.as_array().size() < 3) break;
    after = all.back();
  }
  ASSERT_EQ(all.size(), 4u);
  // Ids are compared as numbers, since equal-length assumptions on decimal strings do not hold.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return std::stoull(a) < std::stoull(b);
  }));
  // With no limit the members route serves a single member.
  EXPECT_EQ(api(kAdaToken, "GET", "/guilds/" + retro + "/members").json().as_array().size(), 1u);
  const auto radia =
      api(kAdaToken, "GET", "/guilds/" + retro + "/members/" + userIdOf(kRadiaToken)).json();
  EXPECT_EQ(text(radia, "nick"), "Rad");
  // The expected field is "after" for the malformed after and "limit" for both out-of-range
  // limits.
  for (const std::string query : {"?limit=0", "?limit=1001", "?after=x"}) {
    expectErrorBody(api(kAdaToken, "GET", "/guilds/" + retro + "/members" + query), 400,
                    "INVALID_FORM_BODY", query == "?after=x" ? "after" : "limit", query);
  }
  // The kAdaToken user can read #vault, which @everyone may not view.
  const auto channel = api(kAdaToken, "GET", "/channels/" + channelId("Retro Computing", "vault"));
  EXPECT_EQ(channel.status, 200u);
  EXPECT_EQ(text(channel.json(), "topic"), "Moderators only");
  const auto relationships = api(kAdaToken, "GET", "/users/@me/relationships").json();
  EXPECT_EQ(relationships.as_array().size(), 5u);
}

// Each case must be refused with the given status, code and first field. The two counts at the end
// then show that none of the attempted creations or updates took effect.
TEST_F(InstanceModelTest, BadRequestsChangeNothing) {
  const std::string club = guildId("Compiler Club");
  const std::string parsers = channelId("Compiler Club", "parsers");
  const struct {
    const char* label;
    std::string token;  // empty: a control action
    std::string method;
    std::string path;
    std::string body;
    unsigned status;
    const char* code;
    const char* field;
  } cases[] = {
      {"an unknown action", "", "POST", "/_control/model", R"({"action":"explode"})", 400,
       "INVALID_FORM_BODY", nullptr},
      {"an action without its guild", "", "POST", "/_control/model",
       R"({"action":"create_channel","name":"x"})", 400, "INVALID_FORM_BODY", "guild_id"},
      {"an unknown guild", "", "POST", "/_control/model",
       R"({"action":"create_channel","guild_id":"42","name":"x"})", 404, "UNKNOWN_GUILD", nullptr},
      {"a parent that is no category", "", "POST", "/_control/model",
       R"({"action":"create_channel","guild_id":")" + club + R"(","name":"x","parent_id":")" +
           parsers + R"("})",
       400, "INVALID_FORM_BODY", "parent_id"},
      {"an overwrite of the wrong type", "", "POST", "/_control/model",
       R"({"action":"update_channel","channel_id":")" + parsers +
           R"(","permission_overwrites":[{"id":")" + club + R"(","type":7}]})",
       400, "INVALID_FORM_BODY", "permission_overwrites.0.type"},
      {"a permission set that is no number", "", "POST", "/_control/model",
       R"({"action":"create_role","guild_id":")" + club + R"(","permissions":"lots"})", 400,
       "INVALID_FORM_BODY", "permissions"},
      {"a body that is no object", "", "POST", "/_control/model", "[]", 400, "BAD_REQUEST",
       nullptr},
      {"a read of the control route", "", "GET", "/_control/model", "", 405, "METHOD_NOT_ALLOWED",
       nullptr},
      {"a channel without a name", kGraceToken, "POST", "/api/v1/guilds/" + club + "/channels",
       R"({"type":0})", 400, "INVALID_FORM_BODY", "name"},
      {"a channel of an unknown type", kGraceToken, "POST", "/api/v1/guilds/" + club + "/channels",
       R"({"name":"x","type":3})", 400, "INVALID_FORM_BODY", "type"},
      {"a nickname too long", kKenToken, "PATCH", "/api/v1/guilds/" + club + "/members/@me",
       R"({"nick":")" + std::string(33, 'k') + R"("})", 400, "INVALID_FORM_BODY", "nick"},
      {"a DM cannot be renamed", kAdaToken, "PATCH",
       "/api/v1/channels/" + privateChannelIdAs(kAdaToken, "grace"), R"({"name":"x"})", 400,
       "CANNOT_EXECUTE_ON_DM", nullptr},
      {"a friend request to oneself", kAdaToken, "PUT",
       "/api/v1/users/@me/relationships/" + userIdOf(kAdaToken), "", 400,
       "CANNOT_SEND_FRIEND_REQUEST_TO_SELF", nullptr},
      {"a friend request to someone blocked", kAdaToken, "POST", "/api/v1/users/@me/relationships",
       R"({"username":"edsger"})", 400, "CANNOT_SEND_FRIEND_REQUEST_TO_BLOCKED_USER", nullptr},
      {"a friend request to nobody", kAdaToken, "POST", "/api/v1/users/@me/relationships",
       R"({"username":"nobody"})", 400, "NO_USERS_WITH_KORVELTAG_EXIST", nullptr},
      {"a friend request to a friend", kAdaToken, "PUT",
       "/api/v1/users/@me/relationships/" + userIdOf(kGraceToken), "", 400, "ALREADY_FRIENDS",
       nullptr},
  };
  for (const auto& bad : cases) {
    // An empty token sends no Authorization header at all, which is how control-route cases are
    // sent.
    const Headers headers = bad.token.empty() ? Headers{} : Headers{{"Authorization", bad.token}};
    expectErrorBody(client.request(bad.method, bad.path, bad.body, headers), bad.status, bad.code,
                    bad.field, bad.label);
  }
  // Compiler Club still has 6 channels and 3 roles after every refusal.
  EXPECT_EQ(api(kGraceToken, "GET", "/guilds/" + club + "/channels").json().as_array().size(), 6u);
  EXPECT_EQ(api(kGraceToken, "GET", "/guilds/" + club + "/roles").json().as_array().size(), 3u);
}

// Each case builds a small seed from the shared user and guild fragments and breaks one thing.
// loadSeed must throw a runtime_error whose message contains the mentions text; a seed that loads
// is reported as a failure.
TEST(InstanceSeedTest, MalformedEntitiesAreNamed) {
  const std::string user =
      R"({"id":"1","username":"u","discriminator":"0001","email":"u@x.y","password_hash":)"
      R"("pbkdf2-sha256$600000$UX/RLq09IQ7BpGS/Mo27NA==$QvedO0omAACtG7QFCEUR4Wt1mGtxIEqPm7r4gaJa9ho="})";
  // Left without its closing brace, so each case can add roles, members or nothing before closing
  // it.
  const std::string guild = R"({"id":"10","name":"G","owner_id":"1","member_ids":["1"])";
  const struct {
    std::string seed;
    std::string mentions;
  } cases[] = {
      {R"({"users":[)" + user + R"(],"guilds":[)" + guild +
           R"(,"roles":[{"id":"11","name":"R",)"
           R"("permissions":"many"}]}]})",
       "permissions"},
      {R"({"users":[)" + user + R"(],"guilds":[)" + guild +
           R"(,"members":[{"user_id":"1",)"
           R"("roles":["12"]}]}]})",
       "roles"},
      {R"({"users":[)" + user + R"(],"guilds":[{"id":"10","name":"G","owner_id":"1"}]})",
       "must be a member"},
      {R"({"users":[)" + user + R"(],"guilds":[)" + guild +
           R"(}],"channels":[{"id":"20",)"
           R"("guild_id":"10","name":"c","parent_id":"21"}]})",
       "parent_id"},
      {R"({"users":[)" + user + R"(],"guilds":[)" + guild +
           R"(}],"channels":[{"id":"20",)"
           R"("guild_id":"10","name":"c","permission_overwrites":[{"id":"99","type":0}]}]})",
       "permission_overwrites[0].id"},
      {R"({"users":[)" + user + R"(],"relationships":[{"user_id":"1","target_id":"1","type":1}]})",
       "relationships[0]"},
      {R"({"users":[)" + user + R"(],"presences":[{"user_id":"1","status":"busy"}]})", "status"},
      {R"({"users":[)" + user +
           R"(],"user_states":[{"user_id":"1","read_states":[)"
           R"({"channel_id":"5"}]}]})",
       "read_states[0].channel_id"},
  };
  for (const auto& bad : cases) {
    // The result is discarded; only whether loading throws matters. An exception of another type
    // is not caught here.
    try {
      (void)loadSeed(json::parse(bad.seed));
      ADD_FAILURE() << "accepted: " << bad.mentions;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(bad.mentions), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace nerix::instance::test
