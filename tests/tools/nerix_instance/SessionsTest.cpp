/*
 * These tests cover the session list, logging out sessions by hash, and how the gateway reacts.
 * signIn logs Grace in with a chosen User-Agent and platform header, adding one session per call
 * next to the seeded one. sessionWhere picks a signed-in session by its `current` flag. The tests
 * compare the hashes in the list with the hash that READY reports.
 */
#include <gtest/gtest.h>

#include "InstanceTest.hpp"
#include "TestGatewayClient.hpp"

namespace nerix::instance::test {
namespace {

using SessionsTest = InstanceTest;

constexpr const char* kGraceLogin =
    R"({"email":"grace@nerix.test","password":"grace-dev-password"})";

// The User-Agent and X-Korvel-Platform headers fill in the session's client_info; the result is
// the token of the new session.
std::string signIn(TestHttpClient& client, const std::string& agent, const std::string& platform) {
  const auto login = client.request("POST", "/api/v1/auth/login", kGraceLogin,
                                    {{"Content-Type", "application/json"},
                                     {"User-Agent", agent},
                                     {"X-Korvel-Platform", platform}});
  return text(login.json(), "token");
}

// Sessions whose client_info is null, such as the seeded one, are skipped. Returns JSON null when
// no session matches.
boost::json::value sessionWhere(const boost::json::value& list, bool current) {
  for (const auto& session : list.as_array()) {
    if (member(session, "current") == current && !member(session, "client_info").is_null()) {
      return session;
    }
  }
  return nullptr;
}

TEST_F(SessionsTest, TheListDescribesEverySessionAndMarksTheCurrentOne) {
  const std::string desktop =
      signIn(client, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Nerix/1.0", "desktop");
  const std::string web = signIn(client, "Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0", "web");
  const auto list = client.get("/api/v1/auth/sessions", desktop).json();
  // Three sessions: the seeded one plus the two sign-ins.
  ASSERT_EQ(list.as_array().size(), 3u);  // the seeded session and the two sign-ins

  const auto current = sessionWhere(list, true);
  const auto info = member(current, "client_info");
  EXPECT_EQ(text(info, "os"), "Windows");
  EXPECT_EQ(text(info, "platform"), "desktop");
  // The requests come from loopback, which the location reports as the city "Loopback". The
  // id_hash is 32 characters long.
  EXPECT_EQ(text(member(info, "location"), "city"), "Loopback");
  EXPECT_EQ(text(current, "id_hash").size(), 32u);
  EXPECT_FALSE(text(current, "approx_last_used_at").empty());
  EXPECT_EQ(text(member(sessionWhere(list, false), "client_info"), "os"), "Linux");

  // Only the seeded session lacks client_info, so exactly one null is counted.
  int seeded = 0;
  for (const auto& session : list.as_array()) {
    seeded += member(session, "client_info").is_null() ? 1 : 0;
  }
  EXPECT_EQ(seeded, 1);

  // READY names the same session.
  TestGatewayClient gateway(instance.port());
  const auto ready = gateway.identify(desktop);
  EXPECT_EQ(text(member(ready, "d"), "auth_session_id_hash"), text(current, "id_hash"));
  (void)web;
}

TEST_F(SessionsTest, EndingSessionsClosesTheirGatewaySocketsWith4004) {
  const std::string keep = signIn(client, "Windows", "desktop");
  const std::string end = signIn(client, "Linux", "web");
  TestGatewayClient ended(instance.port());
  const auto ready = ended.identify(end);
  const std::string endHash = text(member(ready, "d"), "auth_session_id_hash");
  ASSERT_FALSE(endHash.empty());

  // Another user's hashes are ignored.
  EXPECT_EQ(client
                .postJson("/api/v1/auth/sessions/logout",
                          R"({"session_id_hashes":[")" + endHash + "\"]}", kAdaToken)
                .status,
            204u);
  // Ada's logout named Grace's hash and still got 204, yet the session stays valid.
  EXPECT_EQ(client.get("/api/v1/users/@me", end).status, 200u);

  // Grace, from the session kept open, ends the other one.
  EXPECT_EQ(client
                .postJson("/api/v1/auth/sessions/logout",
                          R"({"session_id_hashes":[")" + endHash + "\"]}", keep)
                .status,
            204u);
  // The ended session's socket is closed with code 4004, and its token then gets 401.
  EXPECT_EQ(ended.waitForClose(), 4004);
  EXPECT_EQ(client.get("/api/v1/users/@me", end).status, 401u);
  EXPECT_EQ(client.get("/api/v1/users/@me", keep).status, 200u);
  // Three sessions minus the one ended leaves two.
  EXPECT_EQ(client.get("/api/v1/auth/sessions", keep).json().as_array().size(), 2u);
}

TEST_F(SessionsTest, ALogoutNeedsAListOfHashes) {
  const std::pair<const char*, const char*> cases[] = {
      {"empty list", R"({"session_id_hashes":[]})"},
      {"missing list", "{}"},
      {"not strings", R"({"session_id_hashes":[1]})"},
  };
  for (const auto& [name, body] : cases) {
    // Each malformed body is rejected with the field named session_id_hashes.
    expectErrorBody(client.postJson("/api/v1/auth/sessions/logout", body, kAdaToken), 400,
                    "INVALID_FORM_BODY", "session_id_hashes", name);
  }
}

}  // namespace
}  // namespace nerix::instance::test
