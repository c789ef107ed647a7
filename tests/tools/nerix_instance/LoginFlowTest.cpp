/*
 * Walks the instance's sign-in flows over REST: the MFA ticket and its second factors, ticket
 * expiry, and security key options. It also covers authorizing a new place from an e-mailed link,
 * the control routes behind these flows, request-log redaction, and logout closing gateway
 * sockets. Secrets that a real user would receive are read from the control outbox and
 * authenticator routes with lastSent and totpCode. advanceClock moves the instance's clock to
 * reach expiry and cooldowns without waiting.
 */
#include <gtest/gtest.h>

#include <functional>

#include "InstanceTest.hpp"
#include "TestGatewayClient.hpp"

namespace nerix::instance::test {
namespace {

using namespace std::chrono_literals;
using LoginFlowTest = InstanceTest;

// Credentials of the seeded account with MFA; its login answers with a ticket instead of a token.
constexpr const char* kMfaLogin = R"({"email":"mfa@nerix.test","password":"mfa-dev-password"})";
// Credentials of an account whose login requires authorizing a new place first.
constexpr const char* kNewPlaceLogin =
    R"({"email":"newplace@nerix.test","password":"newplace-dev-password"})";

// Serializes the pairs as a JSON object with string values, and a repeated key keeps its last
// value. Because every value is a string, a pair like {"response", "{}"} sends the text "{}", not
// an object.
std::string body(std::initializer_list<std::pair<const char*, std::string>> members) {
  boost::json::object object;
  for (const auto& [key, value] : members) object[key] = value;
  return boost::json::serialize(object);
}

TEST_F(LoginFlowTest, AnMfaAccountGetsATicketInsteadOfAToken) {
  const auto login = client.postJson("/api/v1/auth/login", kMfaLogin);
  ASSERT_EQ(login.status, 200u) << login.body;
  const auto answer = login.json();
  // The answer lists which factors the account accepts: authenticator and SMS, but no security
  // key.
  EXPECT_EQ(member(answer, "mfa"), true);
  EXPECT_FALSE(text(answer, "ticket").empty());
  EXPECT_EQ(member(answer, "totp"), true);
  EXPECT_EQ(member(answer, "sms"), true);
  EXPECT_EQ(member(answer, "webauthn"), false);
  EXPECT_TRUE(member(answer, "token").is_null());
}

// One way to obtain a second-factor code; route is where that code is posted together with the
// ticket.
struct SecondFactor {
  const char* name;
  const char* route;
  // Produces the code to send for a ticket (may send an SMS first).
  std::function<std::string(InstanceTest&, TestHttpClient&, const std::string&)> code;
};

TEST_F(LoginFlowTest, EverySecondFactorCompletesTheSignIn) {
  const SecondFactor factors[] = {
      {"authenticator", "/api/v1/auth/login/mfa/totp",
       [](InstanceTest& test, TestHttpClient&, const std::string&) {
         return test.totpCode("mfa@nerix.test");
       }},
      {"authenticator, typed with a space", "/api/v1/auth/login/mfa/totp",
       [](InstanceTest& test, TestHttpClient&, const std::string&) {
         const std::string code = test.totpCode("mfa@nerix.test");
         // Splits the six-digit code after three characters, as in "123 456", to check that the
         // route tolerates the space.
         return code.substr(0, 3) + " " + code.substr(3);
       }},
      {"backup code", "/api/v1/auth/login/mfa/totp",
       [](InstanceTest&, TestHttpClient&, const std::string&) {
         // A backup code of the seed, accepted on the authenticator route.
         return std::string("mfa-backup-2");
       }},
      {"sms", "/api/v1/auth/login/mfa/sms",
       [](InstanceTest& test, TestHttpClient& http, const std::string& ticket) {
         // Asks for an SMS for this ticket, then reads the code from the control outbox.
         const auto sent =
             http.postJson("/api/v1/auth/login/mfa/sms/send", body({{"ticket", ticket}}));
         EXPECT_EQ(sent.status, 204u) << sent.body;
         return test.lastSent("sms");
       }},
  };
  for (const auto& factor : factors) {
    // Each factor gets a fresh ticket, because a successful sign-in spends it.
    const std::string ticket =
        text(client.postJson("/api/v1/auth/login", kMfaLogin).json(), "ticket");
    const std::string code = factor.code(*this, client, ticket);
    ASSERT_FALSE(code.empty()) << factor.name;
    const auto result = client.postJson(factor.route, body({{"code", code}, {"ticket", ticket}}));
    ASSERT_EQ(result.status, 200u) << factor.name << ": " << result.body;
    const std::string token = text(result.json(), "token");
    // The issued token must work for the API and belong to the MFA account, with user_id matching.
    const auto me = client.get("/api/v1/users/@me", token);
    ASSERT_EQ(me.status, 200u) << factor.name;
    EXPECT_EQ(text(me.json(), "email"), "mfa@nerix.test") << factor.name;
    EXPECT_EQ(text(me.json(), "id"), text(result.json(), "user_id")) << factor.name;
    EXPECT_EQ(member(me.json(), "mfa_enabled"), true) << factor.name;
    // The ticket is spent.
    const auto again = client.postJson(factor.route, body({{"code", code}, {"ticket", ticket}}));
    expectErrorBody(again, 400, "INVALID_FORM_BODY", "ticket", factor.name);
  }
}

TEST_F(LoginFlowTest, WrongCodesAndBadTicketsAreRefusedWithFieldErrors) {
  // One ticket serves every failing case, because refused attempts do not spend it; the
  // backup-code sign-in below, with the same ticket, proves that.
  const std::string ticket =
      text(client.postJson("/api/v1/auth/login", kMfaLogin).json(), "ticket");
  struct Case {
    const char* name;
    const char* route;
    std::string body;
    const char* field;
  };
  const Case cases[] = {
      {"wrong authenticator code", "/api/v1/auth/login/mfa/totp",
       body({{"code", "000000"}, {"ticket", ticket}}), "code"},
      {"sms code before any was sent", "/api/v1/auth/login/mfa/sms",
       body({{"code", "123456"}, {"ticket", ticket}}), "code"},
      {"unknown ticket", "/api/v1/auth/login/mfa/totp",
       body({{"code", totpCode("mfa@nerix.test")}, {"ticket", "not-a-ticket"}}), "ticket"},
      {"missing ticket", "/api/v1/auth/login/mfa/sms/send", "{}", "ticket"},
      {"missing code", "/api/v1/auth/login/mfa/totp", body({{"ticket", ticket}}), "code"},
  };
  for (const auto& bad : cases) {
    // Each failure must name its offending field in the first entry of errors.
    expectErrorBody(client.postJson(bad.route, bad.body), 400, "INVALID_FORM_BODY", bad.field,
                    bad.name);
  }
  // A used backup code does not work twice.
  const auto first = client.postJson("/api/v1/auth/login/mfa/totp",
                                     body({{"code", "mfa-backup-3"}, {"ticket", ticket}}));
  ASSERT_EQ(first.status, 200u) << first.body;
  // A new ticket is needed because the one above was just spent, so the refusal here falls on
  // code, not ticket.
  const std::string next = text(client.postJson("/api/v1/auth/login", kMfaLogin).json(), "ticket");
  expectErrorBody(client.postJson("/api/v1/auth/login/mfa/totp",
                                  body({{"code", "mfa-backup-3"}, {"ticket", next}})),
                  400, "INVALID_FORM_BODY", "code", "reused backup code");
}

TEST_F(LoginFlowTest, ATicketExpiresAfterTenMinutes) {
  const std::string ticket =
      text(client.postJson("/api/v1/auth/login", kMfaLogin).json(), "ticket");
  // One second past ten minutes; the authenticator code is current, so only the ticket's age can
  // cause the refusal.
  advanceClock(10min + 1s);
  const auto late =
      client.postJson("/api/v1/auth/login/mfa/totp",
                      body({{"code", totpCode("mfa@nerix.test")}, {"ticket", ticket}}));
  expectErrorBody(late, 400, "INVALID_FORM_BODY", "ticket", "expired ticket");
  const auto errors = member(late.json(), "errors");
  // The field error carries the specific reason, while the top-level code stays the generic
  // INVALID_FORM_BODY.
  EXPECT_EQ(text(errors.as_array().front(), "code"), "TICKET_EXPIRED");
}

TEST_F(LoginFlowTest, SecurityKeysGetOptionsButNoKeyIsRegistered) {
  const std::string ticket =
      text(client.postJson("/api/v1/auth/login", kMfaLogin).json(), "ticket");
  const auto mfaOptions = client.postJson("/api/v1/auth/login/mfa/webauthn/authentication-options",
                                          body({{"ticket", ticket}}));
  ASSERT_EQ(mfaOptions.status, 200u) << mfaOptions.body;
  // The passkey options need no ticket, so the body is empty.
  const auto passkeyOptions = client.postJson("/api/v1/auth/webauthn/authentication-options", {});
  ASSERT_EQ(passkeyOptions.status, 200u) << passkeyOptions.body;
  const std::string challenge = text(mfaOptions.json(), "challenge");
  EXPECT_FALSE(challenge.empty());
  // The two routes issue separate challenges.
  EXPECT_NE(challenge, text(passkeyOptions.json(), "challenge"));

  // With no key registered, the MFA route rejects the credential and the passkey route fails
  // authentication; neither error names a field.
  const auto mfa =
      client.postJson("/api/v1/auth/login/mfa/webauthn",
                      body({{"ticket", ticket}, {"challenge", challenge}, {"response", "{}"}}));
  expectErrorBody(mfa, 400, "UNKNOWN_WEBAUTHN_CREDENTIAL", nullptr, "mfa security key");
  const auto passkey =
      client.postJson("/api/v1/auth/webauthn/authenticate", body({{"challenge", challenge}}));
  expectErrorBody(passkey, 400, "PASSKEY_AUTHENTICATION_FAILED", nullptr, "passkey");
}

TEST_F(LoginFlowTest, ANewPlaceIsAuthorisedFromTheEmailedLink) {
  const auto login = client.postJson("/api/v1/auth/login", kNewPlaceLogin);
  // Correct credentials from a new place get 403 with a ticket, no token, and exactly one
  // authorization e-mail in the outbox.
  ASSERT_EQ(login.status, 403u) << login.body;
  EXPECT_EQ(text(login.json(), "code"), "IP_AUTHORIZATION_REQUIRED");
  EXPECT_EQ(text(login.json(), "email"), "newplace@nerix.test");
  EXPECT_EQ(member(login.json(), "resend_available_in"), 30);
  const std::string ticket = text(login.json(), "ticket");
  ASSERT_FALSE(ticket.empty());
  ASSERT_EQ(sentCount("ip_authorization"), 1u);

  const std::string poll = "/api/v1/auth/ip-authorization/poll?ticket=" + ticket;
  // Before the link is used, polling reports completed false and nothing else.
  EXPECT_EQ(client.get(poll).json(), boost::json::parse(R"({"completed":false})"));

  // Resending waits 30 seconds after the last e-mail.
  const auto early =
      client.postJson("/api/v1/auth/ip-authorization/resend", body({{"ticket", ticket}}));
  EXPECT_EQ(early.status, 429u);
  EXPECT_EQ(text(early.json(), "code"), "IP_AUTHORIZATION_RESEND_COOLDOWN");
  EXPECT_GT(member(early.json(), "retry_after").to_number<double>(), 0.0);
  // Exactly 30 seconds after the first e-mail the resend is allowed, which adds a second e-mail.
  advanceClock(30s);
  EXPECT_EQ(
      client.postJson("/api/v1/auth/ip-authorization/resend", body({{"ticket", ticket}})).status,
      204u);
  ASSERT_EQ(sentCount("ip_authorization"), 2u);

  // The newest e-mail's token is the link. It authorizes once; a second use or an unknown token is
  // a field error on token.
  const std::string link = lastSent("ip_authorization");
  EXPECT_EQ(client.postJson("/api/v1/auth/authorize-ip", body({{"token", link}})).status, 204u);
  expectErrorBody(client.postJson("/api/v1/auth/authorize-ip", body({{"token", link}})), 400,
                  "INVALID_FORM_BODY", "token", "used link");
  expectErrorBody(client.postJson("/api/v1/auth/authorize-ip", body({{"token", "nope"}})), 400,
                  "INVALID_FORM_BODY", "token", "unknown link");

  // After authorization the poll hands out a session token for the account, with its user id.
  const auto done = client.get(poll).json();
  EXPECT_EQ(member(done, "completed"), true);
  const std::string token = text(done, "token");
  const auto me = client.get("/api/v1/users/@me", token);
  ASSERT_EQ(me.status, 200u);
  EXPECT_EQ(text(me.json(), "username"), "newplace");
  EXPECT_EQ(text(done, "user_id"), text(me.json(), "id"));
  // The token is handed out once.
  expectErrorBody(client.get(poll), 400, "INVALID_FORM_BODY", "ticket", "poll after completion");
}

TEST_F(LoginFlowTest, ControlRoutesServeTheOutboxAndAuthenticatorCodes) {
  const std::string ticket =
      text(client.postJson("/api/v1/auth/login", kMfaLogin).json(), "ticket");
  // Each test has a fresh instance, so this SMS is the only entry in the outbox.
  ASSERT_EQ(client.postJson("/api/v1/auth/login/mfa/sms/send", body({{"ticket", ticket}})).status,
            204u);
  const auto outbox = member(client.get("/_control/outbox").json(), "messages");
  const auto& messages = outbox.as_array();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(text(messages.front(), "to"), "+15555550104");
  EXPECT_EQ(text(messages.front(), "kind"), "sms");
  EXPECT_EQ(text(messages.front(), "code").size(), 6u);
  EXPECT_EQ(text(messages.front(), "ticket"), ticket);
  EXPECT_EQ(client.request("DELETE", "/_control/outbox").status, 204u);
  EXPECT_TRUE(member(client.get("/_control/outbox").json(), "messages").as_array().empty());

  EXPECT_EQ(totpCode("mfa@nerix.test").size(), 6u);
  // An account without an authenticator has no code, so the route answers 404.
  EXPECT_EQ(client.get("/_control/totp?email=ada@nerix.test").status, 404u);
}

TEST_F(LoginFlowTest, ThePlatformHeaderIsLoggedButSecretsAreNot) {
  // Clearing the log first makes this login its last entry.
  client.request("DELETE", "/_control/requests");
  const auto login =
      client.request("POST", "/api/v1/auth/login", kMfaLogin,
                     {{"X-Korvel-Platform", "desktop"}, {"Content-Type", "application/json"}});
  ASSERT_EQ(login.status, 200u);
  const auto log = client.get("/_control/requests").json();
  const auto requests = member(log, "requests");
  const auto& entry = requests.as_array().back();
  // Header names are logged in lower case.
  EXPECT_EQ(text(member(entry, "headers"), "x-korvel-platform"), "desktop");
  // The password from the request body must appear nowhere in the serialized log.
  EXPECT_EQ(boost::json::serialize(log).find("mfa-dev-password"), std::string::npos);
}

TEST_F(LoginFlowTest, TicketsAndHandoffCodesInTargetsAreRedactedInTheLog) {
  const std::string ticket =
      text(client.postJson("/api/v1/auth/login", kNewPlaceLogin).json(), "ticket");
  const std::string code =
      text(client.postJson("/api/v1/auth/handoff/initiate", {}).json(), "code");
  // Cleared after the ticket and code were obtained, so the log holds only the two requests below.
  client.request("DELETE", "/_control/requests");
  client.get("/api/v1/auth/ip-authorization/poll?x=1&ticket=" + ticket);
  client.get("/api/v1/auth/handoff/" + code + "/status");
  const auto log = client.get("/_control/requests").json();
  const auto requests = member(log, "requests");
  ASSERT_EQ(requests.as_array().size(), 2u);
  // The ticket query parameter is redacted while other parameters stay; the handoff code is
  // redacted as a path segment.
  EXPECT_EQ(text(requests.as_array()[0], "target"),
            "/api/v1/auth/ip-authorization/poll?x=1&ticket=[redacted]");
  EXPECT_EQ(text(requests.as_array()[1], "target"), "/api/v1/auth/handoff/[redacted]/status");
}

TEST_F(LoginFlowTest, LogoutClosesThatSessionsGatewaySocketsWith4004) {
  // A password login creates a session used by nothing else in this test, so logging it out
  // affects only the socket identified with it.
  const auto login = client.postJson(
      "/api/v1/auth/login", R"({"email":"grace@nerix.test","password":"grace-dev-password"})");
  const std::string token = text(login.json(), "token");
  TestGatewayClient ended(instance.port());
  ASSERT_FALSE(ended.identify(token).is_null());
  TestGatewayClient other(instance.port());
  ASSERT_FALSE(other.identify(kAdaToken).is_null());

  EXPECT_EQ(client.postJson("/api/v1/auth/logout", {}, token).status, 204u);
  EXPECT_EQ(ended.waitForClose(), 4004);
  // Another session's socket stays open.
  other.send(boost::json::object{{"op", 1}, {"d", nullptr}});
  // A heartbeat with a null d still gets an op 11 acknowledgement, which shows this socket remains
  // open.
  EXPECT_FALSE(other.waitFor(11).is_null());
}

}  // namespace
}  // namespace nerix::instance::test
