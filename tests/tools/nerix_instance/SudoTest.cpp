/*
 * These tests cover sudo mode around the backup-codes route. A request there first needs proof: a
 * TOTP or SMS code on an MFA account, or the password on one without MFA. A valid proof returns a
 * sudo token in a response header. post attaches that token when given, so a later call can skip
 * the proof. The tests check that the token is bound to its session, expires, and is not renewed.
 */
#include <gtest/gtest.h>

#include "InstanceTest.hpp"

namespace nerix::instance::test {
namespace {

using namespace std::chrono_literals;
using SudoTest = InstanceTest;

constexpr const char* kBackupCodes = "/api/v1/users/@me/mfa/backup-codes";
constexpr const char* kSudoHeader = "x-korvel-sudo-mode-jwt";

// Missing headers read as an empty string. The lookup uses the name exactly as passed, and the
// tests pass lower-case names.
std::string header(const HttpResult& result, const std::string& name) {
  const auto found = result.headers.find(name);
  return found == result.headers.end() ? std::string() : found->second;
}

// The token is sent as the Authorization value as given, and the sudo header is added only when
// one is passed.
HttpResult post(TestHttpClient& client, const std::string& token, const std::string& body,
                const std::string& sudo = {}) {
  Headers headers{{"Authorization", token}, {"Content-Type", "application/json"}};
  if (!sudo.empty()) headers.emplace_back("X-Korvel-Sudo-Mode-Jwt", sudo);
  return client.request("POST", kBackupCodes, body, headers);
}

// The account with MFA reports TOTP and SMS; Ada reports none. WebAuthn options still return a
// challenge.
TEST_F(SudoTest, TheMethodsFollowTheAccount) {
  EXPECT_EQ(client.get("/api/v1/users/@me/sudo/mfa-methods", kMfaToken).json(),
            boost::json::parse(R"({"has_mfa":true,"totp":true,"sms":true,"webauthn":false})"));
  EXPECT_EQ(client.get("/api/v1/users/@me/sudo/mfa-methods", kAdaToken).json(),
            boost::json::parse(R"({"has_mfa":false,"totp":false,"sms":false,"webauthn":false})"));
  const auto options =
      client.postJson("/api/v1/users/@me/sudo/webauthn/authentication-options", "{}", kMfaToken);
  ASSERT_EQ(options.status, 200u);
  EXPECT_FALSE(text(options.json(), "challenge").empty());
}

TEST_F(SudoTest, RequiredThenWrongThenRightProofThenTheTokenUntilItExpires) {
  expectErrorBody(post(client, kMfaToken, ""), 403, "SUDO_MODE_REQUIRED", nullptr, "no proof");

  struct Wrong {
    const char* name;
    const char* body;
    const char* code;
    const char* field;
  };
  // Every wrong proof gets 400 and must not earn a sudo token. A security key fails because the
  // account has no WebAuthn credential.
  const Wrong wrongs[] = {
      {"wrong authenticator code", R"({"mfa_method":"totp","mfa_code":"000000"})",
       "INVALID_FORM_BODY", "mfa_code"},
      {"sms code never sent", R"({"mfa_method":"sms","mfa_code":"123456"})", "INVALID_FORM_BODY",
       "mfa_code"},
      {"password on an MFA account", R"({"password":"mfa-dev-password"})", "INVALID_FORM_BODY",
       "password"},
      {"security key", R"({"mfa_method":"webauthn","webauthn_challenge":"x"})",
       "UNKNOWN_WEBAUTHN_CREDENTIAL", nullptr},
  };
  for (const auto& wrong : wrongs) {
    const auto result = post(client, kMfaToken, wrong.body);
    expectErrorBody(result, 400, wrong.code, wrong.field, wrong.name);
    EXPECT_TRUE(header(result, kSudoHeader).empty()) << wrong.name;
  }

  // totpCode derives the current code for the account, so the proof passes.
  const auto verified =
      post(client, kMfaToken,
           R"({"mfa_method":"totp","mfa_code":")" + totpCode("mfa@nerix.test") + R"("})");
  ASSERT_EQ(verified.status, 200u) << verified.body;
  const auto codes = member(verified.json(), "backup_codes");
  // The seeded account has three backup codes, the first still unconsumed.
  ASSERT_EQ(codes.as_array().size(), 3u);
  EXPECT_EQ(text(codes.as_array().front(), "code"), "mfa-backup-1");
  EXPECT_EQ(member(codes.as_array().front(), "consumed"), false);
  const std::string sudo = header(verified, kSudoHeader);
  ASSERT_FALSE(sudo.empty());

  // The token alone is enough, and earns no new token.
  const auto again = post(client, kMfaToken, "", sudo);
  // The token alone unlocks the route again, and the response carries no new token.
  EXPECT_EQ(again.status, 200u) << again.body;
  EXPECT_TRUE(header(again, kSudoHeader).empty());
  // It is bound to the session it was issued to.
  const auto otherSession = client.postJson(
      "/api/v1/auth/login/mfa/totp",
      R"({"code":")" + totpCode("mfa@nerix.test") + R"(","ticket":")" +
          text(client
                   .postJson("/api/v1/auth/login",
                             R"({"email":"mfa@nerix.test","password":"mfa-dev-password"})")
                   .json(),
               "ticket") +
          R"("})");
  // The same account signed in again (password, then TOTP ticket) has a new session, and the old
  // sudo token is refused there.
  expectErrorBody(post(client, text(otherSession.json(), "token"), "", sudo), 403,
                  "SUDO_MODE_REQUIRED", nullptr, "another session");

  // After five minutes on the test clock, the token is refused as expired.
  advanceClock(5min);
  expectErrorBody(post(client, kMfaToken, "", sudo), 403, "SUDO_MODE_REQUIRED", nullptr,
                  "expired token");
}

TEST_F(SudoTest, AnSmsCodeOrAPasswordAlsoProveIt) {
  // The send returns 204, and lastSent reads the code the instance sent, which is six digits.
  EXPECT_EQ(client.postJson("/api/v1/users/@me/sudo/mfa/sms/send", {}, kMfaToken).status, 204u);
  const std::string code = lastSent("sms");
  ASSERT_EQ(code.size(), 6u);
  const auto bySms = post(client, kMfaToken, R"({"mfa_method":"sms","mfa_code":")" + code + "\"}");
  EXPECT_EQ(bySms.status, 200u) << bySms.body;
  EXPECT_FALSE(header(bySms, kSudoHeader).empty());
  // The code is used up.
  expectErrorBody(post(client, kMfaToken, R"({"mfa_method":"sms","mfa_code":")" + code + "\"}"),
                  400, "INVALID_FORM_BODY", "mfa_code", "reused sms code");

  // Ada has no MFA, so her password is the proof; a wrong one fails on the password field.
  expectErrorBody(post(client, kAdaToken, R"({"password":"nope"})"), 400, "INVALID_FORM_BODY",
                  "password", "wrong password");
  const auto byPassword = post(client, kAdaToken, R"({"password":"ada-dev-password"})");
  ASSERT_EQ(byPassword.status, 200u) << byPassword.body;
  EXPECT_FALSE(header(byPassword, kSudoHeader).empty());
  // Ada has no backup codes, and she has no phone for SMS.
  EXPECT_TRUE(member(byPassword.json(), "backup_codes").as_array().empty());
  expectErrorBody(client.postJson("/api/v1/users/@me/sudo/mfa/sms/send", {}, kAdaToken), 400,
                  "SMS_MFA_NOT_ENABLED", nullptr, "sms without a phone");
}

TEST_F(SudoTest, RegeneratingReplacesTheBackupCodes) {
  // regenerate, together with a valid TOTP proof, replaces the three seeded codes with ten new
  // ones.
  const auto fresh = post(client, kMfaToken,
                          R"({"regenerate":true,"mfa_method":"totp","mfa_code":")" +
                              totpCode("mfa@nerix.test") + R"("})");
  ASSERT_EQ(fresh.status, 200u) << fresh.body;
  const auto codes = member(fresh.json(), "backup_codes");
  ASSERT_EQ(codes.as_array().size(), 10u);
  EXPECT_NE(text(codes.as_array().front(), "code"), "mfa-backup-1");
  // The old codes no longer sign in.
  const std::string ticket =
      text(client
               .postJson("/api/v1/auth/login",
                         R"({"email":"mfa@nerix.test","password":"mfa-dev-password"})")
               .json(),
           "ticket");
  // The old first backup code no longer works at the login's second step.
  expectErrorBody(client.postJson("/api/v1/auth/login/mfa/totp",
                                  R"({"code":"mfa-backup-1","ticket":")" + ticket + "\"}"),
                  400, "INVALID_FORM_BODY", "code", "old backup code");
}

}  // namespace
}  // namespace nerix::instance::test
