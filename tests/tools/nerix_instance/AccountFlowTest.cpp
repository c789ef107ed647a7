#include <gtest/gtest.h>

#include "InstanceTest.hpp"

namespace nerix::instance::test {
namespace {

using namespace std::chrono_literals;
using AccountFlowTest = InstanceTest;

// A complete registration body for the sign-in test; its email and password are repeated literally
// in that test's login call, so they must change together.
constexpr const char* kFullRegistration =
    R"({"global_name":"Barbara","username":"barbara","email":"barbara@nerix.test",)"
    R"("password":"barbara-password","date_of_birth":"1990-05-17","consent":true})";

TEST_F(AccountFlowTest, RegistrationValidatesEveryField) {
  // One rejected registration: a label for failure messages, the request body, and the form field
  // the error must name.
  struct Case {
    const char* name;
    const char* body;
    const char* field;
  };
  const Case cases[] = {
      {"no consent",
       R"({"email":"x@nerix.test","password":"long-enough","date_of_birth":"1990-01-01","consent":false})",
       "consent"},
      {"not a date",
       R"({"email":"x@nerix.test","password":"long-enough","date_of_birth":"1990-02-30","consent":true})",
       "date_of_birth"},
      {"too young",
       R"({"email":"x@nerix.test","password":"long-enough","date_of_birth":"2020-01-01","consent":true})",
       "date_of_birth"},
      {"e-mail taken",
       R"({"email":"ADA@nerix.test","password":"long-enough","date_of_birth":"1990-01-01","consent":true})",
       "email"},
      {"bad e-mail",
       R"({"email":"nobody","password":"long-enough","date_of_birth":"1990-01-01","consent":true})",
       "email"},
      {"short password",
       R"({"email":"x@nerix.test","password":"short","date_of_birth":"1990-01-01","consent":true})",
       "password"},
      {"username taken",
       R"({"username":"grace","email":"x@nerix.test","password":"long-enough","date_of_birth":"1990-01-01","consent":true})",
       "username"},
      {"minimal without a name", R"({"date_of_birth":"1990-01-01","consent":true})", "global_name"},
  };
  // The case label goes to expectErrorBody so a failure shows which case broke.
  for (const auto& bad : cases) {
    const auto result = client.postJson("/api/v1/auth/register", bad.body);
    expectErrorBody(result, 400, "INVALID_FORM_BODY", bad.field, bad.name);
  }
  // Several problems are reported together.
  const auto many = client.postJson("/api/v1/auth/register",
                                    R"({"email":"ada@nerix.test","password":"x","consent":false})");
  // This body has a taken e-mail, a one-character password, consent set to false and no date of
  // birth. At least four errors must come back in one answer; GE lets extra errors pass.
  EXPECT_GE(member(many.json(), "errors").as_array().size(), 4u);
}

TEST_F(AccountFlowTest, ARegisteredAccountSignsInAndVerifiesItsAddress) {
  // ASSERT stops the test here, with the body printed, because every later step needs the token.
  const auto registered = client.postJson("/api/v1/auth/register", kFullRegistration);
  ASSERT_EQ(registered.status, 200u) << registered.body;
  const std::string token = text(registered.json(), "token");
  const auto me = client.get("/api/v1/users/@me", token).json();
  EXPECT_EQ(text(me, "username"), "barbara");
  EXPECT_EQ(text(me, "id"), text(registered.json(), "user_id"));
  // A fresh account starts unverified, and the verify step later flips this flag.
  EXPECT_EQ(member(me, "verified"), false);
  EXPECT_EQ(client
                .postJson("/api/v1/auth/login",
                          R"({"email":"barbara@nerix.test","password":"barbara-password"})")
                .status,
            200u);

  // Resending waits 30 seconds after the registration's e-mail.
  const auto early = client.postJson("/api/v1/auth/verify/resend", {}, token);
  // The registration already sent one verify_email, so a resend right away falls inside the
  // 30-second window and gets 429 with a positive retry_after.
  EXPECT_EQ(early.status, 429u);
  EXPECT_GT(member(early.json(), "retry_after").to_number<double>(), 0.0);
  advanceClock(30s);
  EXPECT_EQ(client.postJson("/api/v1/auth/verify/resend", {}, token).status, 204u);
  // Two mails: one sent at registration and one from the resend after the clock moved.
  EXPECT_EQ(sentCount("verify_email"), 2u);

  // The latest verify_email value is put verbatim into the token field.
  const std::string link = lastSent("verify_email");
  EXPECT_EQ(client.postJson("/api/v1/auth/verify", R"({"token":")" + link + "\"}").status, 204u);
  EXPECT_EQ(member(client.get("/api/v1/users/@me", token).json(), "verified"), true);
  // Using the same link a second time must fail and name the token field, so a verification link
  // works only once.
  expectErrorBody(client.postJson("/api/v1/auth/verify", R"({"token":")" + link + "\"}"), 400,
                  "INVALID_FORM_BODY", "token", "used verification link");
}

// Only a name, a birth date and consent are sent, with no e-mail or password. The username comes
// from the display name: "Quick Visitor" becomes "quick_visitor".
TEST_F(AccountFlowTest, AMinimalRegistrationMakesAnUnclaimedAccount) {
  const auto registered = client.postJson(
      "/api/v1/auth/register",
      R"({"global_name":"Quick Visitor","date_of_birth":"2000-01-01","consent":true})");
  ASSERT_EQ(registered.status, 200u) << registered.body;
  const auto me = client.get("/api/v1/users/@me", text(registered.json(), "token")).json();
  EXPECT_EQ(text(me, "global_name"), "Quick Visitor");
  EXPECT_EQ(text(me, "username"), "quick_visitor");
  // With no address, email reads as an empty string and no verify_email goes out.
  EXPECT_EQ(text(me, "email"), "");
  EXPECT_EQ(sentCount("verify_email"), 0u);

  // Suggestions need no session token.
  const auto suggestions =
      client.postJson("/api/v1/auth/username-suggestions", R"({"global_name":"Quick Visitor"})");
  ASSERT_EQ(suggestions.status, 200u);
  const auto list = member(suggestions.json(), "suggestions");
  ASSERT_FALSE(list.as_array().empty());
  // "quick_visitor" now belongs to the account just made, so each suggestion must start with that
  // base and differ from it.
  for (const auto& name : list.as_array()) {
    EXPECT_NE(name.as_string(), "quick_visitor");  // taken now
    EXPECT_TRUE(name.as_string().starts_with("quick_visitor"));
  }
}

TEST_F(AccountFlowTest, AForgottenPasswordIsResetFromTheEmailedLink) {
  // Known or not, the answer is the same; only a known address gets an e-mail.
  EXPECT_EQ(client.postJson("/api/v1/auth/forgot", R"({"email":"nobody@nerix.test"})").status,
            204u);
  // An unknown address still answers 204 but sends nothing.
  EXPECT_EQ(sentCount("password_reset"), 0u);
  EXPECT_EQ(client.postJson("/api/v1/auth/forgot", R"({"email":"alan@nerix.test"})").status, 204u);
  const std::string link = lastSent("password_reset");
  ASSERT_FALSE(link.empty());

  // A short password is refused and the link is not used up, which the next reset with the same
  // link proves.
  expectErrorBody(
      client.postJson("/api/v1/auth/reset", R"({"token":")" + link + R"(","password":"short"})"),
      400, "INVALID_FORM_BODY", "password", "short password");
  const auto reset = client.postJson(
      "/api/v1/auth/reset", R"({"token":")" + link + R"(","password":"alan-new-password"})");
  ASSERT_EQ(reset.status, 200u) << reset.body;
  // A successful reset answers with a new session token that works at once.
  EXPECT_EQ(client.get("/api/v1/users/@me", text(reset.json(), "token")).status, 200u);
  // After one successful reset the link is spent, even with a valid password.
  expectErrorBody(
      client.postJson("/api/v1/auth/reset",
                      R"({"token":")" + link + R"(","password":"alan-other-password"})"),
      400, "INVALID_FORM_BODY", "token", "used link");
  EXPECT_EQ(client
                .postJson("/api/v1/auth/login",
                          R"({"email":"alan@nerix.test","password":"alan-new-password"})")
                .status,
            200u);
  // The seeded password no longer signs in; login failures answer 400.
  EXPECT_EQ(client
                .postJson("/api/v1/auth/login",
                          R"({"email":"alan@nerix.test","password":"alan-dev-password"})")
                .status,
            400u);

  // An account with MFA gets a second-factor ticket instead of a token.
  client.postJson("/api/v1/auth/forgot", R"({"email":"mfa@nerix.test"})");
  // The reset link is read straight from the latest password_reset mail, which is the one just
  // sent to the MFA account.
  const auto mfa =
      client.postJson("/api/v1/auth/reset", R"({"token":")" + lastSent("password_reset") +
                                                R"(","password":"mfa-new-password"})");
  ASSERT_EQ(mfa.status, 200u) << mfa.body;
  EXPECT_EQ(member(mfa.json(), "mfa"), true);
  EXPECT_FALSE(text(mfa.json(), "ticket").empty());
  // Instead of a session, the answer carries mfa true and a non-empty ticket, and token is null.
  EXPECT_TRUE(member(mfa.json(), "token").is_null());
}

TEST_F(AccountFlowTest, RevertingAnEmailChangeEndsEverySessionAndOpensANewOne) {
  // The control route queues an email_revert mail for grace, so the test needs no real e-mail
  // change.
  ASSERT_EQ(
      client.request("POST", "/_control/email-revert", R"({"email":"grace@nerix.test"})").status,
      204u);
  const std::string link = lastSent("email_revert");
  const auto reverted =
      client.postJson("/api/v1/auth/email-revert",
                      R"({"token":")" + link + R"(","password":"grace-new-password"})");
  ASSERT_EQ(reverted.status, 200u) << reverted.body;
  // The seeded session for grace is rejected after the revert, so the older sessions ended. The
  // token returned by the revert works.
  EXPECT_EQ(client.get("/api/v1/users/@me", "nerix-dev-session-grace").status, 401u);
  EXPECT_EQ(client.get("/api/v1/users/@me", text(reverted.json(), "token")).status, 200u);
  // The revert link is single use as well.
  expectErrorBody(client.postJson("/api/v1/auth/email-revert",
                                  R"({"token":")" + link + R"(","password":"grace-new-password"})"),
                  400, "INVALID_FORM_BODY", "token", "used link");
}

TEST_F(AccountFlowTest, AHandoffCarriesASessionToTheDesktopOnce) {
  const auto started = client.postJson("/api/v1/auth/handoff/initiate", {});
  ASSERT_EQ(started.status, 200u);
  const std::string code = text(started.json(), "code");
  // A code has 8 characters, all uppercase A to Z or 0 to 9.
  ASSERT_EQ(code.size(), 8u);
  EXPECT_EQ(code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos);
  const std::string status = "/api/v1/auth/handoff/" + code + "/status";
  // The status route needs no token and reports pending until the code is completed.
  EXPECT_EQ(text(client.get(status).json(), "status"), "pending");

  const std::string adaId = text(client.get("/api/v1/users/@me", kAdaToken).json(), "id");
  const std::string graceId =
      text(client.get("/api/v1/users/@me", "nerix-dev-session-grace").json(), "id");
  // Ada's token together with Grace's user id is refused, and the error names the token field, so
  // the token must belong to the given user.
  expectErrorBody(client.postJson("/api/v1/auth/handoff/complete",
                                  R"({"code":")" + code + R"(","token":")" + kAdaToken +
                                      R"(","user_id":")" + graceId + "\"}"),
                  400, "INVALID_FORM_BODY", "token", "token of another user");
  // "ZZZZ9999" has the right shape but was never issued, so it gets INVALID_HANDOFF_CODE with no
  // field.
  expectErrorBody(client.postJson("/api/v1/auth/handoff/complete",
                                  R"({"code":"ZZZZ9999","token":")" + kAdaToken +
                                      R"(","user_id":")" + adaId + "\"}"),
                  400, "INVALID_HANDOFF_CODE", nullptr, "unknown code");
  // A code, a token and the matching user id complete the handoff with 204.
  EXPECT_EQ(client
                .postJson("/api/v1/auth/handoff/complete", R"({"code":")" + code +
                                                               R"(","token":")" + kAdaToken +
                                                               R"(","user_id":")" + adaId + "\"}")
                .status,
            204u);

  // The first status read after completion hands out the token and user id.
  const auto done = client.get(status).json();
  EXPECT_EQ(text(done, "status"), "completed");
  EXPECT_EQ(text(done, "token"), kAdaToken);
  EXPECT_EQ(text(done, "user_id"), adaId);
  // The next read of the same code reports expired with a null token, so the session is handed
  // over only once.
  const auto later = client.get(status).json();
  EXPECT_EQ(text(later, "status"), "expired");
  EXPECT_TRUE(member(later, "token").is_null());
  // A code that was never issued answers 404 on the status route, not an expired status.
  expectErrorBody(client.get("/api/v1/auth/handoff/AAAA0000/status"), 404, "INVALID_HANDOFF_CODE",
                  nullptr, "unknown status");

  // Codes expire after ten minutes.
  const std::string stale =
      text(client.postJson("/api/v1/auth/handoff/initiate", {}).json(), "code");
  // The stale code was never completed; once ten minutes pass its status reads expired.
  advanceClock(10min);
  EXPECT_EQ(text(client.get("/api/v1/auth/handoff/" + stale + "/status").json(), "status"),
            "expired");
}

// The discovery document reports sso as disabled, and starting SSO is refused with INVALID_REQUEST
// and no field.
TEST_F(AccountFlowTest, SingleSignOnIsNotConfigured) {
  const auto discovery = client.get("/.well-known/korvel").json();
  EXPECT_EQ(member(member(discovery, "sso"), "enabled"), false);
  expectErrorBody(client.postJson("/api/v1/auth/sso/start", R"({"redirect_to":"/"})"), 400,
                  "INVALID_REQUEST", nullptr, "sso start");
}

}  // namespace
}  // namespace nerix::instance::test
