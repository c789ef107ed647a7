/*
 * These tests send the running instance malformed, oversized, cut-off and deeply nested requests.
 * Each must get a JSON error that carries a code, or be dropped, while the server keeps serving.
 * The fixture's `client` sends both the raw bytes and the ordinary requests, so a normal request
 * after each bad one shows that the server carried on.
 */
#include <gtest/gtest.h>

#include "InstanceTest.hpp"

namespace nerix::instance::test {
namespace {

using InstanceRobustnessTest = InstanceTest;

TEST_F(InstanceRobustnessTest, MalformedOrOversizedRequestsGetAnErrorAndTheServerCarriesOn) {
  // Each case names the status expected for a request that breaks one rule: not HTTP at all, a
  // header line without a colon, a body announced at 5000000 bytes, or a single header of 20000
  // bytes.
  const struct {
    const char* name;
    std::string bytes;
    unsigned status;
  } cases[] = {
      {"not HTTP", "GARBAGE\r\n\r\n", 400},
      {"bad header line", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
      {"body over the cap",
       "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
       "Content-Length: 5000000\r\n\r\n{",
       413},
      {"header over the cap", "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n",
       400},
  };
  // After every bad case, the reply must close the connection, and the probe request must still
  // succeed on a fresh request.
  for (const auto& bad : cases) {
    const auto result = client.raw(bad.bytes);
    EXPECT_EQ(result.status, bad.status) << bad.name;
    EXPECT_FALSE(text(result.json(), "code").empty()) << bad.name;
    EXPECT_EQ(result.headers.at("connection"), "close") << bad.name;
    EXPECT_EQ(client.get("/.well-known/korvel").status, 200u) << bad.name;
  }
}

// The login announces 100 body bytes but sends 1 before hanging up; the second request stops in
// the middle of a header name. The authorized read afterwards must still succeed.
TEST_F(InstanceRobustnessTest, ClientsHangingUpMidRequestDoNotDisturbOthers) {
  client.sendAndHangUp(
      "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{");
  client.sendAndHangUp("GET /api/v1/users/@me HTTP/1.1\r\nHo");
  EXPECT_EQ(client.get("/api/v1/users/@me", kAdaToken).status, 200u);
}

// The headers go alone with Expect: 100-continue and draw the interim 100. The next raw call sends
// only the body, which completes the login.
TEST_F(InstanceRobustnessTest, AnnouncedBodiesAreInvitedWithContinue) {
  const std::string body = R"({"email":"ada@nerix.test","password":"ada-dev-password"})";
  const auto proceed = client.raw(
      "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Expect: 100-continue\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(proceed.status, 100u);
  const auto login = client.raw(body);
  EXPECT_EQ(login.status, 200u);
  EXPECT_FALSE(text(login.json(), "token").empty());
}

TEST_F(InstanceRobustnessTest, DeeplyNestedJsonIsRefusedCleanly) {
  // 10000 nested arrays; the parser must refuse them with the BAD_REQUEST code, not just fail.
  const std::string nested = std::string(10000, '[') + std::string(10000, ']');
  const auto result = client.postJson("/api/v1/auth/login", nested);
  EXPECT_EQ(result.status, 400u);
  EXPECT_EQ(text(result.json(), "code"), "BAD_REQUEST");
}

}  // namespace
}  // namespace nerix::instance::test
