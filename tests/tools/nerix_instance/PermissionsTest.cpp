/*
 * Checks how an instance decides who may read, send, edit and delete messages and who may manage
 * roles and members. SetUp resolves guild, channel and user ids once. Each test either passes a
 * table of Case rows to run, which issues every request and checks its outcome, or first reshapes
 * the model through the control route (model) and then runs cases against the new roles and
 * overwrites. Rows within a table run in order, and later rows rely on what earlier ones changed.
 */
#include <gtest/gtest.h>

#include "InstanceTest.hpp"

namespace nerix::instance::test {
namespace {

namespace json = boost::json;

// The seed's guilds as the permission cases use them:
//   Compiler Club  owner Grace; Ada "Moderator"; Linus "Admin" (ADMINISTRATOR); Ken no role.
//     #announcements  @everyone may not send, Moderator may
//     #code-review    Ada's own overwrite denies sending
//     #organisers     @everyone may not view, Admin may
//   Retro Computing owner Linus; Ada "Admin"; Radia "Moderator"; Ken no role.
//     #vault          @everyone may not view, Moderator may
class InstancePermissionsTest : public InstanceTest {
 protected:
  // One request and its expected outcome; label names the row in failure output.
  struct Case {
    std::string label;
    std::string token;
    std::string method;
    std::string path;  // below /api/v1
    std::string body;
    unsigned status;
    std::string code;  // expected error code, empty for a 2xx answer
  };

  // Ids are looked up as each guild's owner, so hidden channels such as #organisers and #vault are
  // found too.
  void SetUp() override {
    club = guildIdAs(kGraceToken, "Compiler Club");
    retro = guildIdAs(kLinusToken, "Retro Computing");
    announcements = channelIdAs(kGraceToken, "Compiler Club", "announcements");
    parsers = channelIdAs(kGraceToken, "Compiler Club", "parsers");
    codeReview = channelIdAs(kGraceToken, "Compiler Club", "code-review");
    organisers = channelIdAs(kGraceToken, "Compiler Club", "organisers");
    vault = channelIdAs(kLinusToken, "Retro Computing", "vault");
    ada = userIdOf(kAdaToken);
    grace = userIdOf(kGraceToken);
    linus = userIdOf(kLinusToken);
    ken = userIdOf(kKenToken);
  }

  // A row with an empty code checks only the status. Any other row must match the full error body,
  // with no field path expected.
  void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      const auto result = api(c.token, c.method, c.path, c.body);
      if (c.code.empty()) {
        EXPECT_EQ(result.status, c.status) << c.label << ": " << result.body;
      } else {
        expectErrorBody(result, c.status, c.code, nullptr, c.label);
      }
    }
  }

  // Roles are always read as the kGraceToken user, whatever the guild. If no role has that name, a
  // failure is recorded and an empty id is returned, which later requests then use as it stands.
  std::string roleId(const std::string& guild, const std::string& name) {
    const auto roles = api(kGraceToken, "GET", "/guilds/" + guild + "/roles").json();
    for (const auto& role : roles.as_array()) {
      if (text(role, "name") == name) return text(role, "id");
    }
    ADD_FAILURE() << "no role " << name;
    return {};
  }

  // Relative to /api/v1, like every Case path.
  std::string messages(const std::string& channel) { return "/channels/" + channel + "/messages"; }

  std::string club, retro, announcements, parsers, codeReview, organisers, vault;
  std::string ada, grace, linus, ken;
};

const std::string kHello = R"({"content":"hello"})";

// A hidden channel is refused with MISSING_ACCESS for reading and sending alike. A visible channel
// lacking one right answers MISSING_PERMISSIONS instead, for both messages and typing.
TEST_F(InstancePermissionsTest, ReadingAndSendingFollowOwnerAdministratorAndOverwrites) {
  run({
      {"the owner ignores overwrites", kGraceToken, "POST", messages(organisers), kHello, 200, ""},
      {"an administrator ignores overwrites", kAdaToken, "POST", messages(vault), kHello, 200, ""},
      {"an administrator role reads a hidden channel", kLinusToken, "GET", messages(organisers), "",
       200, ""},
      {"an @everyone deny of VIEW hides the channel", kAdaToken, "GET", messages(organisers), "",
       403, "MISSING_ACCESS"},
      {"nor may one send there", kAdaToken, "POST", messages(organisers), kHello, 403,
       "MISSING_ACCESS"},
      {"a role overwrite allows what @everyone denies", kRadiaToken, "GET", messages(vault), "",
       200, ""},
      {"without that role the channel stays hidden", kKenToken, "GET", messages(vault), "", 403,
       "MISSING_ACCESS"},
      {"a member deny of SEND refuses sending", kAdaToken, "POST", messages(codeReview), kHello,
       403, "MISSING_PERMISSIONS"},
      {"but reading stays", kAdaToken, "GET", messages(codeReview), "", 200, ""},
      {"nor typing", kAdaToken, "POST", "/channels/" + codeReview + "/typing", "", 403,
       "MISSING_PERMISSIONS"},
      {"a role allow beats the @everyone deny", kAdaToken, "POST", messages(announcements), kHello,
       200, ""},
      {"without the role the deny stands", kKenToken, "POST", messages(announcements), kHello, 403,
       "MISSING_PERMISSIONS"},
      {"non-members see nothing of a guild", kAlanToken, "GET", messages(parsers), "", 403,
       "MISSING_ACCESS"},
      {"nor the guild itself", kRadiaToken, "GET", "/guilds/" + club, "", 403, "MISSING_ACCESS"},
      {"a single channel is refused alike", kKenToken, "GET", "/channels/" + vault, "", 403,
       "MISSING_ACCESS"},
  });
}

TEST_F(InstancePermissionsTest, RoleOverwritesCombineBeforeTheMembersOwn) {
  const std::string moderator = roleId(club, "Moderator");
  // A role with no permissions, used only to carry a deny overwrite.
  const auto quiet = model(json::object{
      {"action", "create_role"}, {"guild_id", club}, {"name", "Quiet"}, {"permissions", "0"}});
  const std::string quietId = text(quiet, "id");
  // The kKenToken user now holds both Moderator and Quiet.
  model(json::object{{"action", "update_member"},
                     {"guild_id", club},
                     {"user_id", ken},
                     {"roles", json::array{moderator, quietId}}});
  const std::string send = "2048";
  // Overwrites on the new channel: @everyone (the guild id) denies send, Moderator allows it and
  // Quiet denies it. Moderator's allow wins over Quiet's deny, so the send is accepted.
  const auto debate = model(
      json::object{{"action", "create_channel"},
                   {"guild_id", club},
                   {"name", "debate"},
                   {"permission_overwrites",
                    json::array{json::object{{"id", club}, {"type", 0}, {"deny", send}},
                                json::object{{"id", moderator}, {"type", 0}, {"allow", send}},
                                json::object{{"id", quietId}, {"type", 0}, {"deny", send}}}}});
  const std::string channel = text(debate, "id");
  run({{"one role's allow wins over another role's deny", kKenToken, "POST", messages(channel),
        kHello, 200, ""}});

  // Replaces the overwrites: the Quiet deny becomes a member overwrite (type 1) denying send to
  // the kKenToken user. It beats that user's Moderator allow but does not hold the kLinusToken
  // administrator.
  model(json::object{{"action", "update_channel"},
                     {"channel_id", channel},
                     {"permission_overwrites",
                      json::array{json::object{{"id", club}, {"type", 0}, {"deny", send}},
                                  json::object{{"id", moderator}, {"type", 0}, {"allow", send}},
                                  json::object{{"id", ken}, {"type", 1}, {"deny", send}}}}});
  run({{"the member's own deny wins over a role allow", kKenToken, "POST", messages(channel),
        kHello, 403, "MISSING_PERMISSIONS"},
       {"an admin is unaffected", kLinusToken, "POST", messages(channel), kHello, 200, ""}});

  // Without READ_MESSAGE_HISTORY the channel is visible but its past is not.
  model(json::object{{"action", "update_channel"},
                     {"channel_id", channel},
                     {"permission_overwrites",
                      json::array{json::object{{"id", club}, {"type", 0}, {"deny", "65536"}}}}});
  // The channel now holds two messages: the accepted post by the kKenToken user and the one by the
  // kLinusToken user. Only the owner is served them.
  EXPECT_TRUE(api(kKenToken, "GET", messages(channel)).json().as_array().empty());
  EXPECT_EQ(api(kGraceToken, "GET", messages(channel)).json().as_array().size(), 2u);
}

TEST_F(InstancePermissionsTest, MessagesAreChangedByTheirAuthorOrAModerator) {
  // Posts hello as the given user and returns the new message's id.
  const auto post = [&](const std::string& token) {
    return text(api(token, "POST", messages(parsers), kHello).json(), "id");
  };
  const std::string byGrace = post(kGraceToken);
  const std::string byAda = post(kAdaToken);
  const std::string byKen = post(kKenToken);
  // A second message by the kKenToken user, kept for the bulk-deletion rows.
  const std::string more = post(kKenToken);
  const std::string dm = privateChannelIdAs(kAdaToken, "grace");
  const std::string adaInDm = text(api(kAdaToken, "POST", messages(dm), kHello).json(), "id");
  run({
      {"nobody edits another's message", kAdaToken, "PATCH", messages(parsers) + "/" + byGrace,
       R"({"content":"changed"})", 403, "CANNOT_EDIT_OTHER_USER_MESSAGE"},
      {"the author edits", kAdaToken, "PATCH", messages(parsers) + "/" + byAda,
       R"({"content":"changed"})", 200, ""},
      {"an edit cannot empty a message", kAdaToken, "PATCH", messages(parsers) + "/" + byAda,
       R"({"content":" "})", 400, "CANNOT_SEND_EMPTY_MESSAGE"},
  });
  // Read by a different user, to show the edit is stored and stamped with an edited_timestamp.
  const auto edited = api(kKenToken, "GET", messages(parsers) + "/" + byAda).json();
  EXPECT_EQ(text(edited, "content"), "changed");
  EXPECT_FALSE(text(edited, "edited_timestamp").empty());
  // Order matters here. byKen is deleted and then answers 404. byAda survives the refused rows
  // until the last bulk deletion. A bulk request with a single id is refused as a malformed body.
  run({
      {"deleting another's needs MANAGE_MESSAGES", kKenToken, "DELETE",
       messages(parsers) + "/" + byAda, "", 403, "MISSING_PERMISSIONS"},
      {"a moderator deletes another's", kAdaToken, "DELETE", messages(parsers) + "/" + byGrace, "",
       204, ""},
      {"an author deletes their own", kKenToken, "DELETE", messages(parsers) + "/" + byKen, "", 204,
       ""},
      {"a deleted message is gone", kKenToken, "DELETE", messages(parsers) + "/" + byKen, "", 404,
       "UNKNOWN_MESSAGE"},
      {"in a DM only the author deletes", kGraceToken, "DELETE", messages(dm) + "/" + adaInDm, "",
       403, "MISSING_PERMISSIONS"},
      {"bulk deletion needs MANAGE_MESSAGES", kKenToken, "POST", messages(parsers) + "/bulk-delete",
       R"({"messages":[")" + byAda + R"(",")" + more + R"("]})", 403, "MISSING_PERMISSIONS"},
      {"bulk deletion needs two ids at least", kAdaToken, "POST",
       messages(parsers) + "/bulk-delete", R"({"messages":[")" + more + R"("]})", 400,
       "INVALID_FORM_BODY"},
      {"a moderator deletes in bulk", kAdaToken, "POST", messages(parsers) + "/bulk-delete",
       R"({"messages":[")" + byAda + R"(",")" + more + R"("]})", 204, ""},
  });
  // Shows that the successful bulk deletion removed more as well.
  EXPECT_EQ(api(kAdaToken, "GET", messages(parsers) + "/" + more).status, 404u);
}

TEST_F(InstancePermissionsTest, RolesAndMembersFollowTheHierarchy) {
  // Still valid after a row below renames this role, because rows use the id.
  const std::string admin = roleId(club, "Admin");
  const std::string moderator = roleId(club, "Moderator");
  const std::string guild = "/guilds/" + club;
  // Order matters: the kLinusToken user gives Moderator to the kKenToken user first. That makes
  // the later kick by the kAdaToken user a kick of an equal. The owner then renames the Admin
  // role, and the kick by the administrator removes the member. The role id in the "another guild"
  // row is Retro Computing's @everyone, which shares that guild's id.
  run({
      {"creating a role needs MANAGE_ROLES", kAdaToken, "POST", guild + "/roles",
       R"({"name":"Helpers"})", 403, "MISSING_PERMISSIONS"},
      {"an administrator creates one", kLinusToken, "POST", guild + "/roles",
       R"({"name":"Helpers","permissions":"8192","color":3066993})", 200, ""},
      {"but not at or above their own highest role", kLinusToken, "PATCH",
       guild + "/roles/" + admin, R"({"name":"Boss"})", 403, "MISSING_PERMISSIONS"},
      {"the owner changes any role", kGraceToken, "PATCH", guild + "/roles/" + admin,
       R"({"name":"Organisers"})", 200, ""},
      {"@everyone cannot be deleted", kGraceToken, "DELETE", guild + "/roles/" + club, "", 400,
       "INVALID_REQUEST"},
      {"an unknown role", kGraceToken, "DELETE", guild + "/roles/42", "", 404, "UNKNOWN_ROLE"},
      {"anyone may change their own nickname", kKenToken, "PATCH", guild + "/members/@me",
       R"({"nick":"Kenny"})", 200, ""},
      {"but not another's", kKenToken, "PATCH", guild + "/members/" + ada, R"({"nick":"Ad"})", 403,
       "MISSING_PERMISSIONS"},
      {"a moderator renames someone below", kAdaToken, "PATCH", guild + "/members/" + ken,
       R"({"nick":"K"})", 200, ""},
      {"but nobody above", kAdaToken, "PATCH", guild + "/members/" + linus, R"({"nick":"L"})", 403,
       "MISSING_PERMISSIONS"},
      {"nor the owner", kAdaToken, "PATCH", guild + "/members/" + grace, R"({"nick":"G"})", 403,
       "MISSING_PERMISSIONS"},
      {"giving a role needs MANAGE_ROLES", kAdaToken, "PUT",
       guild + "/members/" + ken + "/roles/" + moderator, "", 403, "MISSING_PERMISSIONS"},
      {"an administrator gives a role below their own", kLinusToken, "PUT",
       guild + "/members/" + ken + "/roles/" + moderator, "", 204, ""},
      {"but not their own highest", kLinusToken, "PUT",
       guild + "/members/" + ken + "/roles/" + admin, "", 403, "MISSING_PERMISSIONS"},
      {"roles of another guild are refused", kGraceToken, "PATCH", guild + "/members/" + ken,
       R"({"roles":[")" + retro + R"("]})", 400, "INVALID_FORM_BODY"},
      {"kicking an equal is refused", kAdaToken, "DELETE", guild + "/members/" + ken, "", 403,
       "MISSING_PERMISSIONS"},
      {"an administrator kicks", kLinusToken, "DELETE", guild + "/members/" + ken, "", 204, ""},
      {"a kicked member is gone", kLinusToken, "GET", guild + "/members/" + ken, "", 404,
       "UNKNOWN_MEMBER"},
      {"the owner cannot leave", kGraceToken, "DELETE", "/users/@me/guilds/" + club, "", 400,
       "USER_OWNS_GUILDS"},
  });
  // The refused rename by the kKenToken user left the kAdaToken user's nickname unchanged.
  const auto kept = api(kGraceToken, "GET", guild + "/members/" + ada).json();
  EXPECT_EQ(text(kept, "nick"), "Countess");
}

}  // namespace
}  // namespace nerix::instance::test
