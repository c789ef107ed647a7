/*
 * Checks how the instance announces itself. The ready line names its origin. The discovery
 * document lists endpoints that point back at the same host and port, typed feature flags, no
 * captcha, SSO disabled and versioned limits. Several requests reuse one connection, and unknown
 * routes answer the shared error body, with 404 for paths that do not exist and 405 for a known
 * path called with the wrong method.
 */
#include <gtest/gtest.h>

#include "InstanceTest.hpp"

namespace nerix::instance::test {
namespace {

using InstanceDiscoveryTest = InstanceTest;

TEST_F(InstanceDiscoveryTest, ReadyLineNamesTheAddress) {
  EXPECT_EQ(instance.readyLine(), "nerix-instance listening on " + origin());
}

TEST_F(InstanceDiscoveryTest, DocumentPointsBackAtTheInstance) {
  const auto result = client.get("/.well-known/korvel");
  ASSERT_EQ(result.status, 200u);
  // The content type must match exactly, with no charset suffix.
  EXPECT_EQ(result.headers.at("content-type"), "application/json");
  const auto document = result.json();
  EXPECT_EQ(member(document, "api_code_version"), 1);

  const auto endpoints = member(document, "endpoints");
  for (const char* key : {"api", "api_client", "api_public", "gateway", "media", "static_cdn",
                          "marketing", "admin", "invite", "webapp"}) {
    // Each listed endpoint key must be present as a string.
    EXPECT_TRUE(member(endpoints, key).is_string()) << key;
  }
  EXPECT_EQ(text(endpoints, "api"), origin() + "/api");
  EXPECT_EQ(text(endpoints, "api_client"), origin() + "/api");
  EXPECT_EQ(text(endpoints, "gateway"),
            "ws://127.0.0.1:" + std::to_string(instance.port()) + "/gateway");

  EXPECT_EQ(text(member(document, "captcha"), "provider"), "none");
  const auto features = member(document, "features");
  for (const char* key :
       {"sms_mfa_enabled", "voice_enabled", "self_hosted", "manual_review_enabled"}) {
    EXPECT_TRUE(member(features, key).is_bool()) << key;
  }
  EXPECT_EQ(text(member(document, "gif"), "provider"), "klipy");
  EXPECT_EQ(member(member(document, "sso"), "enabled"), false);
  const auto limits = member(document, "limits");
  EXPECT_EQ(member(limits, "version"), 1);
  EXPECT_TRUE(member(limits, "rules").is_array());
}

TEST_F(InstanceDiscoveryTest, KeepsTheConnectionAliveAcrossRequests) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(client.get("/.well-known/korvel").status, 200u);
  // Three requests over a single opened connection show that keep-alive holds.
  EXPECT_EQ(client.connectionsOpened(), 1);
}

struct UnknownRoute {
  const char* method;
  const char* target;
  unsigned status;
  const char* code;
};

TEST_F(InstanceDiscoveryTest, UnknownRoutesAnswerTheErrorBody) {
  // Paths are not normalised: a trailing slash or an extra segment answers 404. A known path with
  // the wrong method answers 405.
  const UnknownRoute cases[] = {
      {"GET", "/nothing", 404, "NOT_FOUND"},
      {"GET", "/api/v2/users/@me", 404, "NOT_FOUND"},
      {"GET", "/api/v1/users/@me/nothing", 404, "NOT_FOUND"},
      {"GET", "/api/v1/users/@me/", 404, "NOT_FOUND"},
      {"DELETE", "/api/v1/users/@me", 405, "METHOD_NOT_ALLOWED"},
      {"POST", "/.well-known/korvel", 405, "METHOD_NOT_ALLOWED"},
  };
  for (const auto& route : cases) {
    expectErrorBody(client.request(route.method, route.target), route.status, route.code, nullptr,
                    std::string(route.method) + " " + route.target);
  }
}

}  // namespace
}  // namespace nerix::instance::test
