/*
 * Checks session authentication and the reads that depend on it. The Authorization header must
 * hold the raw session token: protected routes answer 401 with the shared error body when the
 * header is missing, holds an unknown token, or puts a scheme word before a valid token. Other
 * tests cover reading the seeded user, password login and logout, login failures, and guild,
 * channel and private-channel listings, each limited to what the caller belongs to.
 */
#include <gtest/gtest.h>

#include <set>

#include "InstanceTest.hpp"

namespace nerix::instance::test {
namespace {

using InstanceAuthTest = InstanceTest;

TEST_F(InstanceAuthTest, ProtectedRoutesRequireAValidSessionToken) {
  const std::string general = channelId("Nerix Lounge", "general");
  const std::string lounge = guildId("Nerix Lounge");
  const std::vector<std::pair<std::string, std::string>> routes{
      {"GET", "/api/v1/users/@me"},
      {"GET", "/api/v1/users/@me/guilds"},
      {"GET", "/api/v1/users/@me/channels"},
      {"GET", "/api/v1/guilds/" + lounge + "/channels"},
      {"GET", "/api/v1/channels/" + general + "/messages"},
      {"POST", "/api/v1/channels/" + general + "/messages"},
      {"POST", "/api/v1/auth/logout"},
  };
  // The request log is cleared first, so the count at the end covers only the rejected requests
  // from the loop.
  client.request("DELETE", "/_control/requests");
  // No header, an unknown token, and a valid token behind a scheme word (the header carries
  // the raw token).
  const std::vector<Headers> credentials{
      {}, {{"Authorization", "not-a-session"}}, {{"Authorization", "Bearer " + kAdaToken}}};
  // Every route is tried with every credential, and the same JSON body is sent even on GET.
  for (const auto& [method, target] : routes) {
    for (const auto& headers : credentials) {
      const auto result = client.request(method, target, R"({"content":"hi"})", headers);
      expectErrorBody(result, 401, "UNAUTHORIZED", nullptr, method + " " + target);
    }
  }
  const auto log = client.get("/_control/requests").json();
  // Rejected requests are still logged: with 7 routes and 3 credentials the log must hold exactly
  // 21 entries.
  EXPECT_EQ(member(log, "requests").as_array().size(), routes.size() * credentials.size());
}

TEST_F(InstanceAuthTest, SeededSessionReadsTheCurrentUser) {
  const auto me = client.get("/api/v1/users/@me", kAdaToken);
  ASSERT_EQ(me.status, 200u);
  const auto user = me.json();
  EXPECT_EQ(text(user, "username"), "ada");
  // The seeded discriminator is compared as the string "0001", so its leading zeros must be kept.
  EXPECT_EQ(text(user, "discriminator"), "0001");
  EXPECT_EQ(text(user, "global_name"), "Ada Lovelace");
  EXPECT_EQ(text(user, "email"), "ada@nerix.test");
  EXPECT_FALSE(text(user, "id").empty());
  // The password hash must never appear in the user object.
  EXPECT_TRUE(member(user, "password_hash").is_null());
}

TEST_F(InstanceAuthTest, PasswordLoginOpensASessionAndLogoutEndsIt) {
  const auto login = client.postJson(
      "/api/v1/auth/login", R"({"email":"Grace@nerix.test","password":"grace-dev-password"})");
  ASSERT_EQ(login.status, 200u) << login.body;
  const std::string token = text(login.json(), "token");
  ASSERT_FALSE(token.empty());

  const auto me = client.get("/api/v1/users/@me", token);
  ASSERT_EQ(me.status, 200u);
  EXPECT_EQ(text(me.json(), "username"), "grace");
  EXPECT_EQ(text(me.json(), "id"), text(login.json(), "user_id"));

  EXPECT_EQ(client.postJson("/api/v1/auth/logout", {}, token).status, 204u);
  // After logout the same token is rejected, so the session is gone and not just hidden.
  EXPECT_EQ(client.get("/api/v1/users/@me", token).status, 401u);
}

struct LoginCase {
  const char* name;
  const char* body;
  const char* code;
  // Null means the error carries no field to check, as with the BAD_REQUEST cases.
  const char* fieldPath;  // first field error expected, or null
};

TEST_F(InstanceAuthTest, LoginFailuresAnswerTheErrorBody) {
  // A wrong password and an unknown e-mail both name "email", so the two answers look the same.
  // Bodies that are not JSON, or are JSON but not an object, answer BAD_REQUEST rather than a form
  // error.
  const LoginCase cases[] = {
      {"wrong password", R"({"email":"ada@nerix.test","password":"nope"})", "INVALID_FORM_BODY",
       "email"},
      {"unknown e-mail", R"({"email":"nobody@nerix.test","password":"x"})", "INVALID_FORM_BODY",
       "email"},
      {"missing password", R"({"email":"ada@nerix.test"})", "INVALID_FORM_BODY", "password"},
      {"password of the wrong type", R"({"email":"ada@nerix.test","password":5})",
       "INVALID_FORM_BODY", "password"},
      {"not JSON", "{email", "BAD_REQUEST", nullptr},
      {"not an object", "[1,2]", "BAD_REQUEST", nullptr},
  };
  for (const auto& login : cases) {
    const auto result = client.postJson("/api/v1/auth/login", login.body);
    expectErrorBody(result, 400, login.code, login.fieldPath, login.name);
    // No failure may hand out a token.
    EXPECT_TRUE(member(result.json(), "token").is_null()) << login.name;
  }
}

// Gathers the "name" of each array item into a set, so the comparisons ignore order and
// duplicates. The argument must be an array.
std::set<std::string> names(const boost::json::value& list) {
  std::set<std::string> result;
  for (const auto& item : list.as_array()) result.insert(text(item, "name"));
  return result;
}

TEST_F(InstanceAuthTest, GuildsAndChannelsFollowMembership) {
  // The seeded memberships are three guilds for ada and one for alan.
  EXPECT_EQ(names(client.get("/api/v1/users/@me/guilds", kAdaToken).json()),
            (std::set<std::string>{"Nerix Lounge", "Compiler Club", "Retro Computing"}));
  EXPECT_EQ(names(client.get("/api/v1/users/@me/guilds", kAlanToken).json()),
            (std::set<std::string>{"Nerix Lounge"}));

  const std::string lounge = guildId("Nerix Lounge");
  const auto channels = client.get("/api/v1/guilds/" + lounge + "/channels", kAlanToken).json();
  // The listing holds every channel of the guild, including "Text Channels" and "Lobby". Each
  // entry carries the guild's id and an integer type.
  EXPECT_EQ(names(channels),
            (std::set<std::string>{"Text Channels", "general", "random", "Lobby"}));
  for (const auto& channel : channels.as_array()) {
    EXPECT_EQ(text(channel, "guild_id"), lounge);
    EXPECT_TRUE(member(channel, "type").is_int64());
  }

  const auto club =
      client.get("/api/v1/guilds/" + guildId("Compiler Club") + "/channels", kAlanToken);
  // A guild the caller is not in answers 403 MISSING_ACCESS. An id that names no guild answers 404
  // UNKNOWN_GUILD.
  EXPECT_EQ(club.status, 403u);
  EXPECT_EQ(text(club.json(), "code"), "MISSING_ACCESS");
  const auto unknown = client.get("/api/v1/guilds/123/channels", kAdaToken);
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(text(unknown.json(), "code"), "UNKNOWN_GUILD");
}

// Private channels have a null guild_id and a recipients array. Recipients show a username but
// never an e-mail.
TEST_F(InstanceAuthTest, PrivateChannelsCarryTheirRecipients) {
  const auto channels = client.get("/api/v1/users/@me/channels", kAdaToken).json();
  std::set<std::int64_t> types;
  for (const auto& channel : channels.as_array()) {
    types.insert(member(channel, "type").as_int64());
    EXPECT_TRUE(member(channel, "guild_id").is_null());
    const auto recipients = member(channel, "recipients");
    ASSERT_TRUE(recipients.is_array());
    for (const auto& user : recipients.as_array()) {
      EXPECT_FALSE(text(user, "username").empty());
      EXPECT_TRUE(member(user, "email").is_null());  // private members stay private
    }
  }
  // Compared as a set: the seeded private channels cover types 1, 3 and 999. How many channels
  // have each type is not checked.
  EXPECT_EQ(types, (std::set<std::int64_t>{1, 3, 999}));
  EXPECT_EQ(client.get("/api/v1/users/@me/channels", kAlanToken).json().as_array().size(), 1u);
}

}  // namespace
}  // namespace nerix::instance::test
