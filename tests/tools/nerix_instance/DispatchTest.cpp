/*
 * Checks which gateway sessions receive each dispatch. The fixture opens and identifies one
 * gateway session for every user in kTokens and records the session and user ids from READY. Each
 * step makes one change, either over REST through ok or directly through the model helper. drain
 * then sends a MARKER to every session and reads each socket up to it, so a user who got nothing
 * shows up at once as an empty list. run compares each user's event names with the expected list
 * and checks the payload of the last event. Steps depend on ids saved by earlier steps, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "InstanceTest.hpp"
#include "TestGatewayClient.hpp"

namespace nerix::instance::test {
namespace {

namespace json = boost::json;

using Events = std::vector<std::pair<std::string, json::value>>;  // event name and `d`

// Keyed by the user names used in expected lists and checks. Because it is a std::map, sessions
// are opened and drained in name order.
const std::map<std::string, std::string> kTokens{
    {"ada", kAdaToken},         {"grace", kGraceToken}, {"alan", kAlanToken},
    {"linus", kLinusToken},     {"radia", kRadiaToken}, {"ken", kKenToken},
    {"frances", kFrancesToken},
};

// Drops the payloads so the event order can be compared as plain names.
std::vector<std::string> eventNames(const Events& events) {
  std::vector<std::string> result;
  for (const auto& [event, data] : events) result.push_back(event);
  return result;
}

// One identified gateway session for each of seven seeded users. What a change dispatched is read
// up to a marker dispatched to every session right after it, so a session that got nothing
// shows that at once, without waiting for a frame that should not come.
class InstanceDispatchTest : public InstanceTest {
 protected:
  void SetUp() override {
    // A fatal failure in this loop ends SetUp, so the sessions after a failed identify are never
    // opened.
    for (const auto& [name, token] : kTokens) {
      // The map entry is created first, and then it receives its client.
      auto& session = sessions[name];
      session = std::make_unique<TestGatewayClient>(instance.port());
      const auto ready = session->identify(token);
      ASSERT_FALSE(ready.is_null()) << name;
      sessionIds[name] = text(member(ready, "d"), "session_id");
      users[name] = text(member(member(ready, "d"), "user"), "id");
    }
  }

  std::map<std::string, Events> drain() {
    // Each socket delivers in order and the marker is sent after the change, so every frame before
    // it belongs to this step.
    const auto marked =
        client.request("POST", "/_control/gateway", R"({"action":"dispatch","t":"MARKER","d":{}})");
    EXPECT_EQ(marked.status, 200u);
    std::map<std::string, Events> seen;
    for (const auto& [name, session] : sessions) {
      for (;;) {
        const auto frame = session->next();
        // If a socket closes early, the failure is recorded and the user keeps whatever was read
        // before it.
        if (frame.is_null()) {
          ADD_FAILURE() << name << ": the socket ended before the marker";
          break;
        }
        // Only op 0 dispatches are recorded. Other frames, such as heartbeat answers, are skipped.
        if (member(frame, "op") != 0) continue;
        const std::string event = text(frame, "t");
        if (event == "MARKER") break;
        // Users who received no events get no entry in the result, which callers treat as an empty
        // list.
        seen[name].emplace_back(event, member(frame, "d"));
      }
    }
    return seen;
  }

  using Check = std::function<void(const json::value&)>;
  struct Step {
    std::string label;
    std::function<void()> act;
    // Lists are compared in order and exactly, so extra, missing or reordered events all fail.
    std::map<std::string, std::vector<std::string>> expected;  // users left out get nothing
    // Checks of the last event a user got.
    std::vector<std::pair<std::string, Check>> checks = {};
  };

  void run(const std::vector<Step>& steps) {
    for (const auto& step : steps) {
      SCOPED_TRACE(step.label);
      step.act();
      const auto seen = drain();
      // The check goes over every user in kTokens, not just those in expected, so an event
      // reaching a user who is left out fails the step.
      for (const auto& [name, token] : kTokens) {
        const auto expected = step.expected.find(name);
        const auto got = seen.find(name);
        EXPECT_EQ(got == seen.end() ? std::vector<std::string>{} : eventNames(got->second),
                  expected == step.expected.end() ? std::vector<std::string>{} : expected->second)
            << name;
      }
      for (const auto& [name, check] : step.checks) {
        const auto got = seen.find(name);
        // This fatal assertion returns from run, so a missing event also skips every later step.
        ASSERT_TRUE(got != seen.end() && !got->second.empty()) << name;
        check(got->second.back().second);
      }
    }
  }

  // A REST call that must succeed; returns the answer's body.
  json::value ok(const std::string& who, const std::string& method, const std::string& path,
                 const std::string& body = {}) {
    // Uses the named user's token. Both 200 and 204 count as success, and the parsed body is
    // returned so ids can be read from it.
    const auto result = api(kTokens.at(who), method, path, body);
    EXPECT_TRUE(result.status == 200u || result.status == 204u)
        << method << ' ' << path << " -> " << result.status << ' ' << result.body;
    return result.json();
  }

  // The sessions stay open for the whole test, and drain reads all of them.
  std::map<std::string, std::unique_ptr<TestGatewayClient>> sessions;
  // Session ids from READY, kept so the resume test can resume each user.
  std::map<std::string, std::string> sessionIds;
  // User ids from READY, used for member, mention and relationship targets.
  std::map<std::string, std::string> users;
};

std::vector<std::string> once(const char* event) {
  return {event};
}

// Ids are looked up before any step runs. Night Owls and organisers are looked up with the tokens
// of members who can see them.
TEST_F(InstanceDispatchTest, EachChangeReachesExactlyTheSessionsThatCanSeeIt) {
  const std::string lounge = guildId("Nerix Lounge");
  const std::string club = guildId("Compiler Club");
  const std::string retro = guildId("Retro Computing");
  const std::string owls = guildIdAs(kRadiaToken, "Night Owls");
  const std::string workshop = channelId("Compiler Club", "Workshop");
  const std::string organisers = channelIdAs(kGraceToken, "Compiler Club", "organisers");
  const std::string vault = channelId("Retro Computing", "vault");
  const std::string general = channelId("Nerix Lounge", "general");
  const std::string random = channelId("Nerix Lounge", "random");
  const std::string dmLinus = privateChannelIdAs(kAdaToken, "linus");
  const std::string dmGrace = privateChannelIdAs(kAdaToken, "grace");
  const std::string crew = privateChannelIdAs(kAdaToken, "Retro crew");
  // The sessions belonging to Compiler Club are ada, grace, linus and ken. Those in Nerix Lounge
  // are ada, grace and alan.
  const auto clubMembers = [](const char* event) {
    return std::map<std::string, std::vector<std::string>>{
        {"ada", once(event)}, {"grace", once(event)}, {"linus", once(event)}, {"ken", once(event)}};
  };
  const auto loungeMembers = [](const char* event) {
    return std::map<std::string, std::vector<std::string>>{
        {"ada", once(event)}, {"grace", once(event)}, {"alan", once(event)}};
  };
  // These are filled by earlier steps and read by later ones, for example the channel created over
  // REST and deleted two steps later.
  std::string benchmarks, reviewers, organisersMessage;
  std::vector<std::string> vaultMessages;

  run({
      {"a channel created in a guild Ada is not in",
       [&] {
         // Ada's session is absent from expected, so it must receive nothing.
         model(json::object{{"action", "create_channel"}, {"guild_id", owls}, {"name", "stars"}});
       },
       {{"radia", once("CHANNEL_CREATE")},
        {"grace", once("CHANNEL_CREATE")},
        {"frances", once("CHANNEL_CREATE")},
        {"ken", once("CHANNEL_CREATE")}},
       {{"ken",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "guild_id"), owls);
           EXPECT_EQ(text(d, "name"), "stars");
           EXPECT_EQ(member(d, "type"), 0);
           EXPECT_TRUE(member(d, "permission_overwrites").is_array());
         }}}},
      {"a hidden channel created over REST reaches every member",
       [&] {
         // The overwrite targets the id of the guild itself and denies 1024. Even so, every club
         // member gets CHANNEL_CREATE, with the overwrite included in the payload.
         benchmarks = text(ok("linus", "POST", "/guilds/" + club + "/channels",
                              R"({"name":"benchmarks","parent_id":")" + workshop +
                                  R"(","permission_overwrites":[{"id":")" + club +
                                  R"(","type":0,"allow":"0","deny":"1024"}]})"),
                           "id");
       },
       clubMembers("CHANNEL_CREATE"),
       {{"ada",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "parent_id"), workshop);
           const auto overwrites = member(d, "permission_overwrites");
           ASSERT_EQ(overwrites.as_array().size(), 1u);
           EXPECT_EQ(text(overwrites.as_array()[0], "deny"), "1024");
           EXPECT_EQ(member(overwrites.as_array()[0], "type"), 0);
         }}}},
      {"a channel update",
       [&] { ok("ada", "PATCH", "/channels/" + random, R"({"topic":"Off topic"})"); },
       loungeMembers("CHANNEL_UPDATE"),
       {{"alan", [&](const json::value& d) { EXPECT_EQ(text(d, "topic"), "Off topic"); }}}},
      {"a channel deletion",
       [&] { ok("grace", "DELETE", "/channels/" + benchmarks); },
       clubMembers("CHANNEL_DELETE"),
       {{"ken", [&](const json::value& d) { EXPECT_EQ(text(d, "id"), benchmarks); }}}},
      {"a guild update",
       [&] { ok("linus", "PATCH", "/guilds/" + retro, R"({"name":"Retro Computing Society"})"); },
       {{"linus", once("GUILD_UPDATE")},
        {"ada", once("GUILD_UPDATE")},
        {"radia", once("GUILD_UPDATE")},
        {"ken", once("GUILD_UPDATE")}},
       {{"ada",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "id"), retro);
           EXPECT_EQ(text(d, "name"), "Retro Computing Society");
           EXPECT_TRUE(member(d, "roles").is_array());
         }}}},
      {"a new role moves the others up",
       [&] {
         // Creating a role sends two GUILD_ROLE_UPDATE events before GUILD_ROLE_CREATE. The new
         // role is at position 1 and has permissions "0".
         reviewers = text(
             ok("grace", "POST", "/guilds/" + club + "/roles", R"({"name":"Reviewers"})"), "id");
       },
       {{"ada", {"GUILD_ROLE_UPDATE", "GUILD_ROLE_UPDATE", "GUILD_ROLE_CREATE"}},
        {"grace", {"GUILD_ROLE_UPDATE", "GUILD_ROLE_UPDATE", "GUILD_ROLE_CREATE"}},
        {"linus", {"GUILD_ROLE_UPDATE", "GUILD_ROLE_UPDATE", "GUILD_ROLE_CREATE"}},
        {"ken", {"GUILD_ROLE_UPDATE", "GUILD_ROLE_UPDATE", "GUILD_ROLE_CREATE"}}},
       {{"ken",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "guild_id"), club);
           const auto role = member(d, "role");
           EXPECT_EQ(text(role, "name"), "Reviewers");
           EXPECT_EQ(member(role, "position"), 1);
           EXPECT_EQ(text(role, "permissions"), "0");
         }}}},
      {"a role update",
       [&] {
         // The colour is sent as a number and the permissions as a string, and the update payload
         // keeps them that way.
         model(json::object{{"action", "update_role"},
                            {"guild_id", club},
                            {"role_id", reviewers},
                            {"color", 16711680},
                            {"permissions", "8192"}});
       },
       clubMembers("GUILD_ROLE_UPDATE"),
       {{"grace",
         [&](const json::value& d) {
           EXPECT_EQ(text(member(d, "role"), "id"), reviewers);
           EXPECT_EQ(member(member(d, "role"), "color"), 16711680);
           EXPECT_EQ(text(member(d, "role"), "permissions"), "8192");
         }}}},
      {"a role deletion",
       [&] { ok("grace", "DELETE", "/guilds/" + club + "/roles/" + reviewers); },
       clubMembers("GUILD_ROLE_DELETE"),
       {{"linus",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "guild_id"), club);
           EXPECT_EQ(text(d, "role_id"), reviewers);
         }}}},
      {"a new member gets the guild, the others the member",
       [&] {
         // The guild name checked here comes from the earlier guild update step. Alan gets the
         // whole guild with five members, including himself. The others get only the member.
         model(json::object{{"action", "add_member"},
                            {"guild_id", retro},
                            {"user_id", users.at("alan")},
                            {"nick", "Al"}});
       },
       {{"alan", once("GUILD_CREATE")},
        {"linus", once("GUILD_MEMBER_ADD")},
        {"ada", once("GUILD_MEMBER_ADD")},
        {"radia", once("GUILD_MEMBER_ADD")},
        {"ken", once("GUILD_MEMBER_ADD")}},
       {{"alan",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "id"), retro);
           EXPECT_EQ(text(d, "name"), "Retro Computing Society");
           EXPECT_EQ(text(member(d, "properties"), "owner_id"), users.at("linus"));
           for (const char* list : {"roles", "channels", "members", "emojis", "stickers"}) {
             EXPECT_TRUE(member(d, list).is_array()) << list;
           }
           EXPECT_EQ(member(d, "members").as_array().size(), 5u);
           EXPECT_FALSE(text(d, "joined_at").empty());
           EXPECT_EQ(member(d, "unavailable"), false);
         }},
        {"ada",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "guild_id"), retro);
           EXPECT_EQ(text(member(d, "user"), "id"), users.at("alan"));
           EXPECT_EQ(text(d, "nick"), "Al");
           EXPECT_TRUE(member(d, "roles").is_array());
         }}}},
      {"a member update",
       [&] { ok("ada", "PATCH", "/guilds/" + lounge + "/members/@me", R"({"nick":"Ada L."})"); },
       loungeMembers("GUILD_MEMBER_UPDATE"),
       {{"grace",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "guild_id"), lounge);
           EXPECT_EQ(text(member(d, "user"), "id"), users.at("ada"));
           EXPECT_EQ(text(d, "nick"), "Ada L.");
         }}}},
      {"a member leaves",
       [&] { ok("alan", "DELETE", "/users/@me/guilds/" + retro); },
       {{"alan", once("GUILD_DELETE")},
        {"linus", once("GUILD_MEMBER_REMOVE")},
        {"ada", once("GUILD_MEMBER_REMOVE")},
        {"radia", once("GUILD_MEMBER_REMOVE")},
        {"ken", once("GUILD_MEMBER_REMOVE")}},
       {{"alan",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "id"), retro);
           EXPECT_EQ(member(d, "unavailable"), false);
         }},
        {"radia",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "guild_id"), retro);
           EXPECT_EQ(text(member(d, "user"), "id"), users.at("alan"));
         }}}},
      {"a message only some members may read",
       [&] {
         // Only the grace and linus sessions may read this channel. The <@id> in the content must
         // become the single entry in mentions.
         organisersMessage =
             text(ok("grace", "POST", "/channels/" + organisers + "/messages",
                     R"({"content":"Budget meeting <@)" + users.at("linus") + R"(>"})"),
                  "id");
       },
       {{"grace", once("MESSAGE_CREATE")}, {"linus", once("MESSAGE_CREATE")}},
       {{"linus",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "guild_id"), club);
           EXPECT_EQ(text(d, "channel_id"), organisers);
           EXPECT_EQ(text(member(d, "author"), "id"), users.at("grace"));
           EXPECT_TRUE(member(member(d, "member"), "roles").is_array());
           // The member object of a message leaves out user, which is carried in author instead.
           EXPECT_TRUE(member(member(d, "member"), "user").is_null());
           ASSERT_EQ(member(d, "mentions").as_array().size(), 1u);
           EXPECT_EQ(text(member(d, "mentions").as_array()[0], "id"), users.at("linus"));
         }}}},
      {"its edit",
       [&] {
         ok("grace", "PATCH", "/channels/" + organisers + "/messages/" + organisersMessage,
            R"({"content":"Budget meeting moved"})");
       },
       {{"grace", once("MESSAGE_UPDATE")}, {"linus", once("MESSAGE_UPDATE")}},
       {{"grace",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "content"), "Budget meeting moved");
           EXPECT_FALSE(text(d, "edited_timestamp").empty());
         }}}},
      {"its deletion by an administrator",
       [&] { ok("linus", "DELETE", "/channels/" + organisers + "/messages/" + organisersMessage); },
       {{"grace", once("MESSAGE_DELETE")}, {"linus", once("MESSAGE_DELETE")}},
       {{"grace",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "id"), organisersMessage);
           EXPECT_EQ(text(d, "channel_id"), organisers);
           EXPECT_EQ(text(d, "guild_id"), club);
         }}}},
      {"scripted messages in a moderators' channel",
       [&] {
         // Two model posts produce two MESSAGE_CREATE events, in order, for the same three
         // sessions.
         for (const char* content : {"one", "two"}) {
           vaultMessages.push_back(text(model(json::object{{"action", "post_message"},
                                                           {"channel_id", vault},
                                                           {"author_id", users.at("linus")},
                                                           {"content", content}}),
                                        "id"));
         }
       },
       {{"linus", {"MESSAGE_CREATE", "MESSAGE_CREATE"}},
        {"ada", {"MESSAGE_CREATE", "MESSAGE_CREATE"}},
        {"radia", {"MESSAGE_CREATE", "MESSAGE_CREATE"}}}},
      {"their bulk deletion",
       [&] {
         ok("ada", "POST", "/channels/" + vault + "/messages/bulk-delete",
            R"({"messages":[")" + vaultMessages[0] + R"(",")" + vaultMessages[1] + R"("]})");
       },
       {{"linus", once("MESSAGE_DELETE_BULK")},
        {"ada", once("MESSAGE_DELETE_BULK")},
        {"radia", once("MESSAGE_DELETE_BULK")}},
       {{"radia",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "channel_id"), vault);
           EXPECT_EQ(text(d, "guild_id"), retro);
           // ids are listed in the order the request gave them.
           EXPECT_EQ(member(d, "ids"), (json::array{vaultMessages[0], vaultMessages[1]}));
         }}}},
      {"typing in a DM",
       [&] { ok("ada", "POST", "/channels/" + dmLinus + "/typing"); },
       {{"ada", once("TYPING_START")}, {"linus", once("TYPING_START")}},
       {{"linus",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "channel_id"), dmLinus);
           EXPECT_EQ(text(d, "user_id"), users.at("ada"));
           EXPECT_TRUE(member(d, "timestamp").is_int64());
           EXPECT_TRUE(member(d, "guild_id").is_null());
         }}}},
      {"typing in a guild",
       [&] { ok("alan", "POST", "/channels/" + general + "/typing"); },
       loungeMembers("TYPING_START"),
       {{"ada",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "guild_id"), lounge);
           EXPECT_EQ(text(member(member(d, "member"), "user"), "id"), users.at("alan"));
           // In a guild the payload carries the member, with its seeded nick.
           EXPECT_EQ(text(member(d, "member"), "nick"), "Alan T.");
         }}}},
      {"a recipient added to a group DM",
       [&] { ok("ada", "PUT", "/channels/" + crew + "/recipients/" + users.at("ken")); },
       {{"ken", once("CHANNEL_CREATE")},
        {"ada", once("CHANNEL_RECIPIENT_ADD")},
        {"linus", once("CHANNEL_RECIPIENT_ADD")},
        {"radia", once("CHANNEL_RECIPIENT_ADD")}},
       {{"ken",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "id"), crew);
           EXPECT_EQ(member(d, "recipients").as_array().size(), 4u);
           EXPECT_EQ(text(d, "owner_id"), users.at("ada"));
         }},
        {"linus",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "channel_id"), crew);
           EXPECT_EQ(text(member(d, "user"), "id"), users.at("ken"));
         }}}},
      {"a recipient leaving a group DM",
       [&] { ok("radia", "DELETE", "/channels/" + crew); },
       {{"radia", once("CHANNEL_DELETE")},
        {"ada", once("CHANNEL_RECIPIENT_REMOVE")},
        {"linus", once("CHANNEL_RECIPIENT_REMOVE")},
        {"ken", once("CHANNEL_RECIPIENT_REMOVE")}},
       {{"ken",
         [&](const json::value& d) {
           EXPECT_EQ(text(member(d, "user"), "id"), users.at("radia"));
         }}}},
      {"an incoming friend request accepted",
       [&] { ok("ada", "PUT", "/users/@me/relationships/" + users.at("frances"), "{}"); },
       {{"ada", once("RELATIONSHIP_ADD")}, {"frances", once("RELATIONSHIP_ADD")}},
       {{"ada",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "id"), users.at("frances"));
           EXPECT_EQ(member(d, "type"), 1);
           EXPECT_EQ(text(member(d, "user"), "username"), "frances");
         }},
        {"frances", [&](const json::value& d) { EXPECT_EQ(member(d, "type"), 1); }}}},
      {"a friend request by username",
       [&] { ok("alan", "POST", "/users/@me/relationships", R"({"username":"linus"})"); },
       {{"alan", once("RELATIONSHIP_ADD")}, {"linus", once("RELATIONSHIP_ADD")}},
       {{"alan", [&](const json::value& d) { EXPECT_EQ(member(d, "type"), 4); }},
        {"linus", [&](const json::value& d) { EXPECT_EQ(member(d, "type"), 3); }}}},
      {"a friendship ended",
       [&] { ok("ada", "DELETE", "/users/@me/relationships/" + users.at("linus")); },
       {{"ada", once("RELATIONSHIP_REMOVE")}, {"linus", once("RELATIONSHIP_REMOVE")}},
       {{"linus", [&](const json::value& d) { EXPECT_EQ(text(d, "id"), users.at("ada")); }}}},
      {"blocking ends the other side's request",
       [&] { ok("ken", "PUT", "/users/@me/relationships/" + users.at("ada"), R"({"type":2})"); },
       {{"ada", once("RELATIONSHIP_REMOVE")}, {"ken", once("RELATIONSHIP_ADD")}},
       {{"ken", [&](const json::value& d) { EXPECT_EQ(member(d, "type"), 2); }}}},
      {"a DM closed",
       [&] { ok("ada", "DELETE", "/channels/" + dmGrace); },
       {{"ada", once("CHANNEL_DELETE")}}},
      {"a closed DM comes back with the next message",
       [&] {
         // The closed DM comes back for ada: CHANNEL_CREATE arrives before the MESSAGE_CREATE.
         ok("grace", "POST", "/channels/" + dmGrace + "/messages", R"({"content":"Still there?"})");
       },
       {{"ada", {"CHANNEL_CREATE", "MESSAGE_CREATE"}}, {"grace", once("MESSAGE_CREATE")}}},
      {"a guild created",
       [&] {
         // A new guild starts with one role, whose id equals the guild id, and one channel. Only
         // the owner is told.
         model(json::object{
             {"action", "create_guild"}, {"owner_id", users.at("ken")}, {"name", "Ken's Lab"}});
       },
       {{"ken", once("GUILD_CREATE")}},
       {{"ken",
         [&](const json::value& d) {
           EXPECT_EQ(text(d, "name"), "Ken's Lab");
           const auto roles = member(d, "roles");
           ASSERT_EQ(roles.as_array().size(), 1u);
           EXPECT_EQ(text(roles.as_array()[0], "id"), text(d, "id"));  // @everyone
           EXPECT_EQ(member(d, "channels").as_array().size(), 1u);
         }}}},
      {"a guild deleted",
       [&] {
         // Every member of Night Owls is told, including ken.
         model(json::object{{"action", "delete_guild"}, {"guild_id", owls}});
       },
       {{"radia", once("GUILD_DELETE")},
        {"grace", once("GUILD_DELETE")},
        {"frances", once("GUILD_DELETE")},
        {"ken", once("GUILD_DELETE")}}},
  });
  // The changes stick: what READY and the REST routes serve afterwards agrees.
  EXPECT_EQ(api(kRadiaToken, "GET", "/guilds/" + owls).status, 404u);
  EXPECT_EQ(api(kAdaToken, "GET", "/channels/" + crew).status, 200u);
  EXPECT_EQ(api(kRadiaToken, "GET", "/channels/" + crew).status, 403u);
}

// The drop action closes every socket with code 0, but the server keeps the sessions. The changes
// below are made while no one is connected. The "ada" session can see the channel in the lounge,
// the message and the typing in the vault, but not the role in Night Owls or the relationship
// between grace and ken.
TEST_F(InstanceDispatchTest, ResumeReplaysModelChangesOfTheSessionOnly) {
  const std::string owls = guildIdAs(kRadiaToken, "Night Owls");
  const std::string lounge = guildId("Nerix Lounge");
  const std::string vault = channelId("Retro Computing", "vault");
  ASSERT_EQ(client.request("POST", "/_control/gateway", R"({"action":"drop"})").status, 200u);
  for (const auto& [name, session] : sessions) EXPECT_EQ(session->waitForClose(), 0) << name;

  // While Ada is away: three changes she can see, two she cannot.
  model(json::object{{"action", "create_channel"}, {"guild_id", lounge}, {"name", "away"}});
  model(json::object{{"action", "create_role"}, {"guild_id", owls}, {"name", "Night shift"}});
  model(json::object{{"action", "post_message"},
                     {"channel_id", vault},
                     {"author_id", users.at("radia")},
                     {"content", "while you were out"}});
  model(json::object{{"action", "relate"},
                     {"user_id", users.at("grace")},
                     {"target_id", users.at("ken")},
                     {"type", 4}});
  model(json::object{{"action", "typing"}, {"channel_id", vault}, {"user_id", users.at("linus")}});

  TestGatewayClient back(instance.port());
  // Waits for the op 10 frame before sending the resume.
  ASSERT_FALSE(back.waitFor(10).is_null());
  // seq 1 is READY, so every change made after READY is replayed.
  back.send(json::object{
      {"op", 6},
      {"d", json::object{{"token", kAdaToken}, {"session_id", sessionIds.at("ada")}, {"seq", 1}}}});
  std::vector<std::string> replayed;
  std::vector<std::int64_t> sequences;
  for (;;) {
    const auto frame = back.next();
    ASSERT_FALSE(frame.is_null());
    replayed.push_back(text(frame, "t"));
    sequences.push_back(member(frame, "s").as_int64());
    if (replayed.back() == "RESUMED") break;
  }
  EXPECT_EQ(replayed, (std::vector<std::string>{"CHANNEL_CREATE", "MESSAGE_CREATE", "TYPING_START",
                                                "RESUMED"}));
  // The replayed events get sequences 2 to 4, and RESUMED takes the next one, 5.
  EXPECT_EQ(sequences, (std::vector<std::int64_t>{2, 3, 4, 5}));

  // Grace's session, resumed from the same point, replays her own.
  TestGatewayClient graceBack(instance.port());
  ASSERT_FALSE(graceBack.waitFor(10).is_null());
  // Resuming grace's session from the same seq replays only what her session can see: the lounge
  // channel, the Night Owls role events and her own relationship.
  graceBack.send(json::object{
      {"op", 6},
      {"d",
       json::object{{"token", kGraceToken}, {"session_id", sessionIds.at("grace")}, {"seq", 1}}}});
  std::vector<std::string> graces;
  for (;;) {
    const auto frame = graceBack.next();
    ASSERT_FALSE(frame.is_null());
    graces.push_back(text(frame, "t"));
    if (graces.back() == "RESUMED") break;
  }
  // The new role moved the guild's "Owl" role up: an update before the creation.
  EXPECT_EQ(graces, (std::vector<std::string>{"CHANNEL_CREATE", "GUILD_ROLE_UPDATE",
                                              "GUILD_ROLE_CREATE", "RELATIONSHIP_ADD", "RESUMED"}));
}

}  // namespace
}  // namespace nerix::instance::test
