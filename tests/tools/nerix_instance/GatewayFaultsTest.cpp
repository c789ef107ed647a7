/*
 * Tests the gateway faults of the instance, which are driven through the /_control/gateway route
 * rather than the HTTP fault list. Each test opens TestGatewayClient sockets, runs a control
 * action such as drop, close, reconnect, invalid_session or refuse_token, and checks the frames or
 * close codes the sockets receive. It also checks that sessions survive these actions where
 * expected and that sockets opened afterwards still work. DELETE on the control route lifts the
 * gateway faults, and GET reports the state: open sockets and whether heartbeats are acknowledged.
 */
#include <gtest/gtest.h>

#include "InstanceTest.hpp"
#include "TestGatewayClient.hpp"

namespace nerix::instance::test {
namespace {

namespace json = boost::json;

class InstanceGatewayFaultsTest : public InstanceTest {
 protected:
  // Runs one action of the gateway control route; fails the test when it is refused.
  json::value act(const std::string& action) {
    const auto result = client.request("POST", "/_control/gateway", action);
    EXPECT_EQ(result.status, 200u) << result.body;
    return result.json();
  }

  // ASSERT_EQ can only end this helper, not the calling test.
  void postMessage(const std::string& content) {
    const auto result =
        client.postJson("/api/v1/channels/" + channelId("Nerix Lounge", "general") + "/messages",
                        json::serialize(json::object{{"content", content}}), kAdaToken);
    ASSERT_EQ(result.status, 200u);
  }
};

// Builds the op 1 heartbeat frame carrying the last sequence number seen.
json::value heartbeat(std::int64_t sequence) {
  return json::object{{"op", 1}, {"d", sequence}};
}

TEST_F(InstanceGatewayFaultsTest, DropEndsEverySocketWithoutACloseFrame) {
  TestGatewayClient first(instance.port());
  TestGatewayClient second(instance.port());
  ASSERT_FALSE(first.identify(kAdaToken).is_null());
  // The second socket only waits for the op 10 frame and never identifies, yet drop still counts
  // it among the two affected sockets.
  ASSERT_FALSE(second.waitFor(10).is_null());
  EXPECT_EQ(member(act(R"({"action":"drop"})"), "affected"), 2);
  // waitForClose is expected to report 0 here, because the sockets end without any close frame.
  EXPECT_EQ(first.waitForClose(), 0);
  EXPECT_EQ(second.waitForClose(), 0);
  TestGatewayClient after(instance.port());
  EXPECT_FALSE(after.identify(kAdaToken).is_null());
}

TEST_F(InstanceGatewayFaultsTest, HeartbeatsGoUnacknowledgedUntilResumed) {
  TestGatewayClient gateway(instance.port());
  ASSERT_FALSE(gateway.identify(kAdaToken).is_null());
  act(R"({"action":"stop_heartbeat_ack"})");
  gateway.send(heartbeat(1));
  // The next frame is the dispatch, not an acknowledgement.
  postMessage("after the heartbeat");
  // Receiving the MESSAGE_CREATE dispatch as the next frame shows that no acknowledgement was sent
  // for heartbeat 1.
  EXPECT_EQ(member(gateway.next(), "t"), "MESSAGE_CREATE");
  EXPECT_EQ(member(act(R"({"action":"resume_heartbeat_ack"})"), "heartbeat_ack"), true);
  gateway.send(heartbeat(2));
  EXPECT_EQ(member(gateway.next(), "op"), 11);
}

TEST_F(InstanceGatewayFaultsTest, CloseUsesTheGivenCodeAndReasonAndKeepsTheSession) {
  TestGatewayClient gateway(instance.port());
  const auto sessionId = text(member(gateway.identify(kAdaToken), "d"), "session_id");
  act(R"({"action":"close","code":4009,"reason":"Session timed out"})");
  EXPECT_EQ(gateway.waitForClose(), 4009);
  EXPECT_EQ(gateway.closeReason(), "Session timed out");

  TestGatewayClient back(instance.port());
  // The new socket resumes with seq 1, the sequence of READY, and the RESUMED frame carries
  // sequence 2, so the session and its counter outlived the close.
  ASSERT_FALSE(back.waitFor(10).is_null());
  back.send(json::object{
      {"op", 6}, {"d", json::object{{"token", kAdaToken}, {"session_id", sessionId}, {"seq", 1}}}});
  const auto resumed = back.next();
  EXPECT_EQ(member(resumed, "t"), "RESUMED");
  EXPECT_EQ(member(resumed, "s"), 2);
}

TEST_F(InstanceGatewayFaultsTest, ReconnectAndHeartbeatRequestsReachTheSocket) {
  TestGatewayClient gateway(instance.port());
  ASSERT_FALSE(gateway.identify(kAdaToken).is_null());
  // Both actions are expected to reach the socket as a bare frame with the given op and a null
  // "d".
  for (const auto& [action, op] : {std::pair{"reconnect", 7}, std::pair{"request_heartbeat", 1}}) {
    act(std::string(R"({"action":")") + action + "\"}");
    const auto frame = gateway.next();
    EXPECT_EQ(member(frame, "op"), op) << action;
    EXPECT_TRUE(member(frame, "d").is_null()) << action;
  }
  // The requested heartbeat is answered as usual.
  gateway.send(heartbeat(1));
  EXPECT_EQ(member(gateway.next(), "op"), 11);
}

TEST_F(InstanceGatewayFaultsTest, HttpFaultsOnTheUpgradeRefuseIt) {
  // The HTTP fault list also covers the GET upgrade to /gateway, so the constructor throws. With
  // times 1 the next connection is accepted.
  addFaults(R"({"method":"GET","path":"/gateway","kind":"status","status":503,"times":1})");
  EXPECT_ANY_THROW(TestGatewayClient(instance.port()));
  TestGatewayClient after(instance.port());
  EXPECT_FALSE(after.identify(kAdaToken).is_null());
}

TEST_F(InstanceGatewayFaultsTest, InvalidSessionLetsTheSocketIdentifyOrResumeAgain) {
  TestGatewayClient gateway(instance.port());
  const auto first = text(member(gateway.identify(kAdaToken), "d"), "session_id");
  act(R"({"action":"invalid_session"})");
  const auto invalid = gateway.next();
  EXPECT_EQ(member(invalid, "op"), 9);
  // With "d" false the session cannot be resumed, and a fresh identify has to start a new session
  // with a different id.
  EXPECT_EQ(member(invalid, "d"), false);
  gateway.send(json::object{{"op", 2}, {"d", json::object{{"token", kAdaToken}}}});
  const auto ready = gateway.waitFor(0, "READY");
  const auto second = text(member(ready, "d"), "session_id");
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, first);

  act(R"({"action":"invalid_session","resumable":true})");
  // With resumable true the socket may resume the session it currently has, here the second one.
  EXPECT_EQ(member(gateway.next(), "d"), true);
  gateway.send(json::object{
      {"op", 6}, {"d", json::object{{"token", kAdaToken}, {"session_id", second}, {"seq", 1}}}});
  EXPECT_EQ(member(gateway.next(), "t"), "RESUMED");
}

TEST_F(InstanceGatewayFaultsTest, RefusedTokenFailsOnTheGatewayOnly) {
  act(R"({"action":"refuse_token","token":"nerix-dev-session-ada"})");
  TestGatewayClient gateway(instance.port());
  EXPECT_TRUE(gateway.identify(kAdaToken).is_null());
  // The token is refused only on the gateway: REST calls with it still work, and another user's
  // token can still identify.
  EXPECT_EQ(gateway.closeCode(), 4004);
  EXPECT_EQ(client.get("/api/v1/users/@me", kAdaToken).status, 200u);
  TestGatewayClient alan(instance.port());
  EXPECT_FALSE(alan.identify(kAlanToken).is_null());

  // DELETE lifts the gateway faults.
  EXPECT_EQ(client.request("DELETE", "/_control/gateway").status, 204u);
  TestGatewayClient again(instance.port());
  EXPECT_FALSE(again.identify(kAdaToken).is_null());
}

TEST_F(InstanceGatewayFaultsTest, BadActionsAreRefusedWithAMessage) {
  for (const char* body : {R"({"action":"explode"})", R"({"action":"close"})",
                           R"({"action":"close","code":999})", R"({"action":"refuse_token"})",
                           R"({"action":"invalid_session","resumable":"yes"})", "[]", "{"}) {
    const auto result = client.request("POST", "/_control/gateway", body);
    EXPECT_EQ(result.status, 400u) << body;
    EXPECT_FALSE(text(result.json(), "message").empty()) << body;
  }
  // No socket is open in this test, and the refused actions left heartbeat acknowledgement at its
  // default of true.
  const auto state = client.get("/_control/gateway").json();
  EXPECT_EQ(member(state, "sockets"), 0);
  EXPECT_EQ(member(state, "heartbeat_ack"), true);
}

}  // namespace
}  // namespace nerix::instance::test
