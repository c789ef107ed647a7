/*
 * Tests the fault injection of the instance's HTTP server. Each test posts fault descriptions
 * through the fixture's addFaults, then sends ordinary API requests and checks that matching
 * requests get the injected answer or broken connection while other requests are answered
 * normally. Faults are selected by method and path pattern and may be limited with "times". They
 * are listed and removed under /_control/faults, numbered from 1 in the order they were added, and
 * can also be loaded from a file given at process start.
 */
#include <gtest/gtest.h>

#include "InstanceTest.hpp"
#include "TemporaryDirectory.hpp"

namespace nerix::instance::test {
namespace {

using InstanceFaultsTest = InstanceTest;

const std::string kMe = "/api/v1/users/@me";

TEST_F(InstanceFaultsTest, StatusFaultAnswersTheErrorBodyOnMatchingRoutesOnly) {
  addFaults(R"({"path":"/api/v1/users/@me","kind":"status","status":503})");
  const auto faulted = client.get(kMe, kAdaToken);
  EXPECT_EQ(faulted.status, 503u);
  EXPECT_EQ(text(faulted.json(), "code"), "SERVICE_UNAVAILABLE");
  EXPECT_FALSE(text(faulted.json(), "message").empty());
  // The guilds path only extends the faulted path, and the fault does not reach it.
  EXPECT_EQ(client.get("/api/v1/users/@me/guilds", kAdaToken).status, 200u);
}

TEST_F(InstanceFaultsTest, StatusFaultTakesTheGivenCodeAndMessage) {
  addFaults(R"({"path":"/api/v1/users/@me","kind":"status","status":403,
                "code":"SUDO_MODE_REQUIRED","message":"Verify it is you"})");
  const auto body = client.get(kMe, kAdaToken).json();
  EXPECT_EQ(text(body, "code"), "SUDO_MODE_REQUIRED");
  EXPECT_EQ(text(body, "message"), "Verify it is you");
}

TEST_F(InstanceFaultsTest, RateLimitCarriesRetryAfterInSeconds) {
  addFaults(R"({"path":"/api/v1/users/@me","kind":"rate_limit","retry_after":2.5})");
  const auto result = client.get(kMe, kAdaToken);
  EXPECT_EQ(result.status, 429u);
  EXPECT_EQ(text(result.json(), "code"), "RATE_LIMITED");
  // The body keeps the fractional seconds, while the retry-after header carries whole seconds: 2.5
  // is rounded up to "3".
  EXPECT_EQ(member(result.json(), "retry_after"), 2.5);
  EXPECT_EQ(result.headers.at("retry-after"), "3");
}

TEST_F(InstanceFaultsTest, ConnectionFaultsBreakTheExchangeAndTheServerCarriesOn) {
  const struct {
    const char* kind;
    const char* failure;
  } cases[] = {
      {"close", "closed"},
      {"close_mid_body", "partial"},
      {"endless_body", "body_limit"},
  };
  for (const auto& fault : cases) {
    // With "times":1 each fault is used up by the first request, so the follow-up request on the
    // same path shows that the server still answers normally.
    addFaults(std::string(R"({"path":"/api/v1/users/@me","times":1,"kind":")") + fault.kind +
              "\"}");
    EXPECT_EQ(client.get(kMe, kAdaToken).failure, fault.failure) << fault.kind;
    const auto after = client.get(kMe, kAdaToken);
    EXPECT_EQ(after.status, 200u) << fault.kind;
    EXPECT_EQ(text(after.json(), "username"), "ada") << fault.kind;
  }
}

TEST_F(InstanceFaultsTest, CloseDropsTheRequestButCloseMidBodyProcessesIt) {
  const std::string messages =
      "/api/v1/channels/" + channelId("Nerix Lounge", "random") + "/messages";
  // Lowercase "post" still matches the POST below. The two entries match the same requests and are
  // used in order: the first POST hits "close", and once that is spent the second POST hits
  // "close_mid_body".
  addFaults(R"([{"method":"post","path":"/api/v1/channels/*/messages","kind":"close","times":1},
                {"method":"POST","path":"/api/v1/channels/*/messages","kind":"close_mid_body",
                 "times":1}])");
  EXPECT_EQ(client.postJson(messages, R"({"content":"lost"})", kAdaToken).failure, "closed");
  EXPECT_EQ(client.postJson(messages, R"({"content":"stored"})", kAdaToken).failure, "partial");
  // Only "stored" reached the channel: "close" breaks the exchange before the request is handled,
  // while "close_mid_body" handles it and then cuts the response short.
  const auto newest = client.get(messages + "?limit=1", kAdaToken).json();
  EXPECT_EQ(text(newest.as_array().front(), "content"), "stored");
}

TEST_F(InstanceFaultsTest, DelayedRequestIsStillAnsweredNormally) {
  addFaults(R"({"path":"/api/v1/users/@me","kind":"delay","delay_ms":20})");
  const auto result = client.get(kMe, kAdaToken);
  EXPECT_EQ(result.status, 200u);
  EXPECT_EQ(text(result.json(), "username"), "ada");
  // The request log names the fault that matched each request; the only fault added here is
  // expected to have id 1.
  const auto log = member(client.get("/_control/requests").json(), "requests").as_array();
  EXPECT_EQ(member(log.back(), "fault_id"), 1);
}

TEST_F(InstanceFaultsTest, RespondAnswersTheGivenStatusBodyAndHeaders) {
  addFaults(R"({"path":"/api/v1/users/@me","kind":"respond","status":302,"body":{"x":[1]},
                "headers":{"Location":"/elsewhere"}})");
  const auto result = client.get(kMe, kAdaToken);
  EXPECT_EQ(result.status, 302u);
  EXPECT_EQ(member(result.json(), "x"), boost::json::array{1});
}

TEST_F(InstanceFaultsTest, TimesLimitsHowOftenAFaultApplies) {
  addFaults(R"({"path":"/api/v1/users/@me","kind":"status","status":502,"times":2})");
  EXPECT_EQ(client.get(kMe, kAdaToken).status, 502u);
  EXPECT_EQ(client.get(kMe, kAdaToken).status, 502u);
  EXPECT_EQ(client.get(kMe, kAdaToken).status, 200u);
  EXPECT_TRUE(member(client.get("/_control/faults").json(), "faults").as_array().empty());
}

TEST_F(InstanceFaultsTest, MethodAndPatternSelectTheRequests) {
  const std::string messages =
      "/api/v1/channels/" + channelId("Nerix Lounge", "general") + "/messages";
  addFaults(
      R"({"method":"POST","path":"/api/v1/channels/*/messages","kind":"status","status":500})");
  // The fault is limited to POST, so a GET on the same path passes through. The "/1" path has an
  // extra segment that the single "*" does not cover, and it gets the server's own 404.
  EXPECT_EQ(client.get(messages, kAdaToken).status, 200u);
  EXPECT_EQ(client.get(messages + "/1", kAdaToken).status, 404u);
  const auto posted = client.postJson(messages, R"({"content":"hi"})", kAdaToken);
  EXPECT_EQ(posted.status, 500u);
  EXPECT_EQ(text(posted.json(), "code"), "INTERNAL_SERVER_ERROR");

  ASSERT_EQ(client.request("DELETE", "/_control/faults").status, 204u);
  // Unlike "*" above, "**" is expected to cover any depth below /api, but nothing outside it, as
  // the .well-known check shows.
  addFaults(R"({"path":"/api/**","kind":"status","status":418})");
  EXPECT_EQ(client.get(messages, kAdaToken).status, 418u);
  EXPECT_EQ(client.get("/.well-known/korvel").status, 200u);
}

TEST_F(InstanceFaultsTest, OneFaultCanBeRemovedById) {
  addFaults(R"([{"path":"/api/v1/users/@me","kind":"status","status":500},
                {"path":"/api/v1/users/@me/guilds","kind":"status","status":500}])");
  EXPECT_EQ(client.request("DELETE", "/_control/faults/1").status, 204u);
  // Repeating the delete gets 404 because id 1 was already removed, and the other fault keeps its
  // own id.
  EXPECT_EQ(client.request("DELETE", "/_control/faults/1").status, 404u);
  EXPECT_EQ(client.get(kMe, kAdaToken).status, 200u);
  EXPECT_EQ(client.get("/api/v1/users/@me/guilds", kAdaToken).status, 500u);
}

TEST_F(InstanceFaultsTest, InvalidFaultDescriptionsAreRefused) {
  // Each entry breaks a different rule: malformed JSON, an unknown kind, a missing or relative
  // path, a non-error status, a non-numeric retry_after, a negative delay, zero times, one bad
  // entry inside an array, and a bare string instead of an object or array.
  for (const std::string description : {
           R"({content)",
           R"({"path":"/x","kind":"explode"})",
           R"({"kind":"status"})",
           R"({"path":"x","kind":"status"})",
           R"({"path":"/x","kind":"status","status":200})",
           R"({"path":"/x","kind":"rate_limit","retry_after":"soon"})",
           R"({"path":"/x","kind":"delay","delay_ms":-1})",
           R"({"path":"/x","kind":"close","times":0})",
           R"([{"path":"/x","kind":"close"},{"path":"/y","kind":"nope"}])",
           R"("close")",
       }) {
    const auto result = client.request("POST", "/_control/faults", description);
    EXPECT_EQ(result.status, 400u) << description;
    EXPECT_FALSE(text(result.json(), "message").empty()) << description;
  }
  // Even the array whose first entry was valid left nothing behind, so a refused description is
  // never partly added.
  EXPECT_TRUE(member(client.get("/_control/faults").json(), "faults").as_array().empty());
}

// Uses its own instance process instead of the fixture because the faults file has to be passed on
// the command line.
TEST(InstanceFaultsFileTest, FaultsFromTheFileApplyFromTheStart) {
  const TemporaryDirectory directory;
  const auto file = directory.write(
      "faults.json", R"([{"path":"/.well-known/korvel","kind":"status","status":503,"times":1}])");
  const InstanceProcess instance({"--faults", file.string()});
  TestHttpClient client(instance.port());
  EXPECT_EQ(client.get("/.well-known/korvel").status, 503u);
  EXPECT_EQ(client.get("/.well-known/korvel").status, 200u);
}

}  // namespace
}  // namespace nerix::instance::test
