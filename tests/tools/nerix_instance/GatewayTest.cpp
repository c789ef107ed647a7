/*
 * Drives the instance's WebSocket gateway end to end through TestGatewayClient, while the REST
 * client and the /_control/gateway route post messages and drop or forget sessions from outside.
 * Each test opens sockets and waits for the hello frame (op 10). It then identifies with op 2 or
 * resumes with op 6, and checks the frames or close codes that come back. Sequence numbers are
 * counted per session: READY takes 1, and each later dispatch takes the next number. The resume
 * tests rely on that to predict exactly which dispatches are replayed and what number RESUMED
 * gets.
 */
#include <gtest/gtest.h>

#include "InstanceTest.hpp"
#include "TestGatewayClient.hpp"

namespace nerix::instance::test {
namespace {

namespace json = boost::json;

using InstanceGatewayTest = InstanceTest;

// Builds a gateway frame {"op": code, "d": data}; data is moved into the object, so callers pass
// literals or temporaries.
json::value op(int code, json::value data) {
  return json::object{{"op", code}, {"d", std::move(data)}};
}

// Gives -1 when "s" is null or absent, as on the hello frame. A frame without a sequence then
// fails an equality check against any real sequence instead of throwing on as_int64.
std::int64_t sequenceOf(const json::value& frame) {
  const auto s = member(frame, "s");
  return s.is_int64() ? s.as_int64() : -1;
}

TEST_F(InstanceGatewayTest, TheDiscoveredGatewayUrlIsServed) {
  const auto discovery = client.get("/.well-known/korvel").json();
  const std::string url = text(member(discovery, "endpoints"), "gateway");
  const std::string origin = "ws://127.0.0.1:" + std::to_string(instance.port());
  ASSERT_TRUE(url.starts_with(origin)) << url;
  TestGatewayClient gateway(instance.port(), url.substr(origin.size()) + "?v=1&encoding=json");
  // A hello as the very first frame shows that the discovered path reaches the gateway.
  EXPECT_EQ(member(gateway.next(), "op"), 10);
}

TEST_F(InstanceGatewayTest, HelloThenIdentifyGivesReadyBuiltFromTheModel) {
  TestGatewayClient gateway(instance.port());
  const auto hello = gateway.next();
  EXPECT_EQ(member(hello, "op"), 10);
  EXPECT_GT(member(member(hello, "d"), "heartbeat_interval").to_number<double>(), 0);
  // The hello carries no sequence; only dispatches are numbered.
  EXPECT_TRUE(member(hello, "s").is_null());

  gateway.send(op(2, json::object{{"token", kAdaToken}, {"flags", 2}}));
  const auto ready = gateway.waitFor(0, "READY");
  ASSERT_FALSE(ready.is_null());
  // READY is the first dispatch of a new session, so it always takes sequence 1.
  EXPECT_EQ(sequenceOf(ready), 1);
  const auto d = member(ready, "d");
  EXPECT_EQ(text(d, "session_id").size(), 32u);
  EXPECT_EQ(text(member(d, "user"), "username"), "ada");
  EXPECT_EQ(text(member(d, "user"), "email"), "ada@nerix.test");
  const auto guildList = member(d, "guilds");
  const auto& guilds = guildList.as_array();
  ASSERT_EQ(guilds.size(), 3u);  // not Night Owls, where Ada is no member
  for (const auto& guild : guilds) {
    // Each guild's top-level id must mirror the id inside its properties object.
    EXPECT_EQ(text(guild, "id"), text(member(guild, "properties"), "id"));
    EXPECT_FALSE(member(guild, "channels").as_array().empty());
    EXPECT_FALSE(member(guild, "members").as_array().empty());
    EXPECT_EQ(member(guild, "unavailable"), false);
  }
  // These counts come from the default seed; changing the seed changes these expected numbers.
  EXPECT_EQ(member(d, "private_channels").as_array().size(), 5u);
  // Grace, Alan, Linus, Radia and Ken through guilds and private channels; Frances and
  // Edsger through relationships.
  EXPECT_EQ(member(d, "users").as_array().size(), 7u);
}

TEST_F(InstanceGatewayTest, EachIdentifyOpensItsOwnSession) {
  TestGatewayClient first(instance.port());
  TestGatewayClient second(instance.port());
  // Two sockets with the same token get distinct session ids, so a session belongs to one
  // identify, not to the token.
  const auto a = text(member(first.identify(kAdaToken), "d"), "session_id");
  const auto b = text(member(second.identify(kAdaToken), "d"), "session_id");
  EXPECT_FALSE(a.empty());
  EXPECT_NE(a, b);
}

TEST_F(InstanceGatewayTest, BadOrMissingTokenClosesWithAuthenticationFailed) {
  // Runs once with an unknown token string and once with a JSON null token; the serialized token
  // labels whichever case fails.
  for (const json::value& token : {json::value("not-a-session"), json::value(nullptr)}) {
    TestGatewayClient gateway(instance.port());
    // Waits for the hello before identifying; ASSERT ends the test if the socket never greets.
    ASSERT_FALSE(gateway.waitFor(10).is_null());
    gateway.send(op(2, json::object{{"token", token}}));
    EXPECT_EQ(gateway.waitForClose(), 4004) << json::serialize(token);
  }
}

TEST_F(InstanceGatewayTest, HeartbeatIsAcknowledgedBeforeAndAfterIdentify) {
  TestGatewayClient gateway(instance.port());
  ASSERT_FALSE(gateway.waitFor(10).is_null());
  // A heartbeat is acknowledged with op 11 even before any session exists.
  gateway.send(op(1, 0));
  EXPECT_EQ(member(gateway.next(), "op"), 11);
  gateway.send(op(2, json::object{{"token", kAdaToken}}));
  ASSERT_FALSE(gateway.waitFor(0, "READY").is_null());
  gateway.send(op(1, 1));
  EXPECT_EQ(member(gateway.next(), "op"), 11);
}

TEST_F(InstanceGatewayTest, MessageCreateGoesToSessionsThatCanReadTheChannel) {
  TestGatewayClient ada(instance.port());
  TestGatewayClient alan(instance.port());
  ASSERT_FALSE(ada.identify(kAdaToken).is_null());
  ASSERT_FALSE(alan.identify(kAlanToken).is_null());
  // Alan is not a member of Compiler Club: he sees only the second message.
  const auto hidden = client.postJson(
      "/api/v1/channels/" + channelId("Compiler Club", "announcements") + "/messages",
      R"({"content":"members only","nonce":"n1"})", kAdaToken);
  // The first post goes to a channel only the kAdaToken user can read, and carries a nonce that
  // its dispatch must echo.
  ASSERT_EQ(hidden.status, 200u);
  const auto general = channelId("Nerix Lounge", "general");
  const auto shared = client.postJson("/api/v1/channels/" + general + "/messages",
                                      R"({"content":"hello all"})", kAdaToken);
  ASSERT_EQ(shared.status, 200u);

  const auto first = ada.waitFor(0, "MESSAGE_CREATE");
  // Sequences are per session. For the kAdaToken session READY was 1, so its two message
  // dispatches are 2 and 3, in posting order.
  EXPECT_EQ(sequenceOf(first), 2);
  EXPECT_EQ(text(member(first, "d"), "id"), text(hidden.json(), "id"));
  EXPECT_EQ(text(member(first, "d"), "nonce"), "n1");
  EXPECT_EQ(text(member(first, "d"), "guild_id"), guildId("Compiler Club"));
  const auto second = ada.waitFor(0, "MESSAGE_CREATE");
  EXPECT_EQ(sequenceOf(second), 3);
  EXPECT_EQ(text(member(second, "d"), "content"), "hello all");

  const auto seen = alan.waitFor(0, "MESSAGE_CREATE");
  // The other session never received the hidden message, so the shared one takes its sequence 2,
  // not 3.
  EXPECT_EQ(sequenceOf(seen), 2);
  EXPECT_EQ(text(member(seen, "d"), "id"), text(shared.json(), "id"));
  EXPECT_EQ(text(member(seen, "d"), "channel_id"), general);
}

TEST_F(InstanceGatewayTest, ResumeReplaysWhatWasMissedThenResumed) {
  TestGatewayClient lost(instance.port());
  const auto ready = lost.identify(kAdaToken);
  const auto sessionId = text(member(ready, "d"), "session_id");
  // The drop control action cuts the socket without a close frame; the session itself stays
  // resumable.
  ASSERT_EQ(client.request("POST", "/_control/gateway", R"({"action":"drop"})").status, 200u);
  EXPECT_EQ(lost.waitForClose(), 0);  // no close frame: the network went away

  const auto messages = "/api/v1/channels/" + channelId("Nerix Lounge", "random") + "/messages";
  // Posted while no socket is attached, these become dispatches 2 and 3 of the dropped session.
  for (const char* content : {"missed one", "missed two"}) {
    ASSERT_EQ(
        client.postJson(messages, json::serialize(json::object{{"content", content}}), kAdaToken)
            .status,
        200u);
  }

  TestGatewayClient back(instance.port());
  ASSERT_FALSE(back.waitFor(10).is_null());
  // Resuming from seq 1, the READY the client saw, asks for everything after it: the missed
  // messages as 2 and 3, then RESUMED as 4.
  back.send(op(6, json::object{{"token", kAdaToken}, {"session_id", sessionId}, {"seq", 1}}));
  const auto one = back.next();
  const auto two = back.next();
  const auto resumed = back.next();
  EXPECT_EQ(text(one, "t"), "MESSAGE_CREATE");
  EXPECT_EQ(sequenceOf(one), 2);
  EXPECT_EQ(text(member(one, "d"), "content"), "missed one");
  EXPECT_EQ(sequenceOf(two), 3);
  EXPECT_EQ(text(member(two, "d"), "content"), "missed two");
  EXPECT_EQ(text(resumed, "t"), "RESUMED");
  EXPECT_EQ(sequenceOf(resumed), 4);

  // A resume from the latest sequence replays nothing.
  back.send(op(1, 4));
  EXPECT_EQ(member(back.next(), "op"), 11);
}

TEST_F(InstanceGatewayTest, ResumeNeverReplaysReadyOrResumed) {
  TestGatewayClient first(instance.port());
  const auto sessionId = text(member(first.identify(kAdaToken), "d"), "session_id");
  ASSERT_EQ(client.request("POST", "/_control/gateway", R"({"action":"drop"})").status, 200u);
  EXPECT_EQ(first.waitForClose(), 0);
  // A client that counted nothing before it was connected resumes from 0.
  TestGatewayClient second(instance.port());
  ASSERT_FALSE(second.waitFor(10).is_null());
  // Resuming from 0 replays nothing because READY (1) is never replayed; RESUMED is still numbered
  // and takes 2.
  second.send(op(6, json::object{{"token", kAdaToken}, {"session_id", sessionId}, {"seq", 0}}));
  const auto resumed = second.next();
  EXPECT_EQ(text(resumed, "t"), "RESUMED");
  EXPECT_EQ(sequenceOf(resumed), 2);
  ASSERT_EQ(client.request("POST", "/_control/gateway", R"({"action":"drop"})").status, 200u);
  EXPECT_EQ(second.waitForClose(), 0);
  TestGatewayClient third(instance.port());
  ASSERT_FALSE(third.waitFor(10).is_null());
  third.send(op(6, json::object{{"token", kAdaToken}, {"session_id", sessionId}, {"seq", 0}}));
  // The earlier RESUMED (2) is not replayed either, so this second resume from 0 gets RESUMED as 3
  // with nothing before it.
  EXPECT_EQ(sequenceOf(third.next()), 3);
}

TEST_F(InstanceGatewayTest, ResumeNeedsEveryMissedDispatchToBeStillKept) {
  constexpr int kKept = 1000;  // dispatches a session keeps
  TestGatewayClient lost(instance.port());
  const auto sessionId = text(member(lost.identify(kAdaToken), "d"), "session_id");
  ASSERT_EQ(client.request("POST", "/_control/gateway", R"({"action":"drop"})").status, 200u);
  EXPECT_EQ(lost.waitForClose(), 0);
  // READY was 1; messages 2 to kKept + 2: the oldest kept is now 3.
  const auto messages = "/api/v1/channels/" + channelId("Nerix Lounge", "random") + "/messages";
  // The loop is inclusive, so it makes kKept + 1 = 1001 posts, taking sequences 2 to 1002.
  for (int i = 0; i <= kKept; ++i) {
    ASSERT_EQ(client.postJson(messages, R"({"content":"busy"})", kAdaToken).status, 200u);
  }
  TestGatewayClient back(instance.port());
  ASSERT_FALSE(back.waitFor(10).is_null());
  back.send(op(6, json::object{{"token", kAdaToken}, {"session_id", sessionId}, {"seq", 1}}));
  // Resuming from 1 would need dispatch 2, which is no longer kept. The session is refused (d
  // false) rather than replayed with a gap.
  EXPECT_EQ(member(back.next(), "d"), false);
  // The same socket may try again. From 2 the first needed dispatch is 3, the oldest kept, so all
  // 1000 are replayed in order before RESUMED.
  back.send(op(6, json::object{{"token", kAdaToken}, {"session_id", sessionId}, {"seq", 2}}));
  for (std::int64_t s = 3; s <= kKept + 2; ++s) {
    const auto frame = back.next();
    ASSERT_EQ(sequenceOf(frame), s);
  }
  EXPECT_EQ(text(back.next(), "t"), "RESUMED");
}

TEST_F(InstanceGatewayTest, ResumeTakesTheSessionFromAnOlderSocket) {
  TestGatewayClient older(instance.port());
  const auto sessionId = text(member(older.identify(kAdaToken), "d"), "session_id");
  TestGatewayClient newer(instance.port());
  ASSERT_FALSE(newer.waitFor(10).is_null());
  // This resume happens while the older socket is still connected: RESUMED takes 2 here, and the
  // older socket is closed with 4000.
  newer.send(op(6, json::object{{"token", kAdaToken}, {"session_id", sessionId}, {"seq", 1}}));
  EXPECT_EQ(text(newer.next(), "t"), "RESUMED");
  EXPECT_EQ(older.waitForClose(), 4000);
  // Dispatches now reach the newer socket only.
  ASSERT_EQ(client
                .postJson("/api/v1/channels/" + channelId("Nerix Lounge", "general") + "/messages",
                          R"({"content":"to the newer one"})", kAdaToken)
                .status,
            200u);
  const auto created = newer.next();
  EXPECT_EQ(text(created, "t"), "MESSAGE_CREATE");
  // READY (1) and RESUMED (2) precede it, so the new message is 3.
  EXPECT_EQ(sequenceOf(created), 3);
}

TEST_F(InstanceGatewayTest, ResumeOfAnUnknownOrForgottenSessionIsInvalid) {
  TestGatewayClient gateway(instance.port());
  ASSERT_FALSE(gateway.waitFor(10).is_null());
  // A session id that was never issued gets op 9 with d false. The socket stays open, and the
  // later attempts in this test reuse it.
  gateway.send(op(6, json::object{{"token", kAdaToken}, {"session_id", "nope"}, {"seq", 0}}));
  const auto invalid = gateway.next();
  EXPECT_EQ(member(invalid, "op"), 9);
  EXPECT_EQ(member(invalid, "d"), false);

  TestGatewayClient first(instance.port());
  const auto sessionId = text(member(first.identify(kAdaToken), "d"), "session_id");
  // forget_sessions discards the server's resumable sessions, so the id of the first session,
  // valid a moment ago, is refused next.
  ASSERT_EQ(client.request("POST", "/_control/gateway", R"({"action":"forget_sessions"})").status,
            200u);
  gateway.send(op(6, json::object{{"token", kAdaToken}, {"session_id", sessionId}, {"seq", 1}}));
  EXPECT_EQ(member(gateway.next(), "d"), false);
  // A sequence the session never reached cannot be resumed either.
  TestGatewayClient other(instance.port());
  const auto otherId = text(member(other.identify(kAdaToken), "d"), "session_id");
  // The other session has only reached 1 (its READY), so 7 lies beyond anything it sent.
  gateway.send(op(6, json::object{{"token", kAdaToken}, {"session_id", otherId}, {"seq", 7}}));
  EXPECT_EQ(member(gateway.next(), "d"), false);
  // Someone else's session is not resumable with one's own token.
  gateway.send(op(6, json::object{{"token", kAlanToken}, {"session_id", otherId}, {"seq", 1}}));
  EXPECT_EQ(member(gateway.next(), "d"), false);
}

TEST_F(InstanceGatewayTest, MalformedFramesCloseTheSocketAndTheServerCarriesOn) {
  // A sentinel rather than a close code, for the oversized case that may end in either of two
  // ways.
  constexpr int kAnyEnd = -2;
  const struct {
    std::string frame;
    int code;
  } cases[] = {
      {"not json", 4002},
      {R"({"d":1})", 4002},
      {R"({"op":99})", 4001},
      {R"({"op":3,"d":{"status":"online"}})", 4003},
      {R"({"op":2,"d":"token"})", 4002},
      // Above the frame cap: a close 1009, or a reset when the server hangs up while the
      // client is still sending.
      {std::string(100 * 1024, ' '), kAnyEnd},
  };
  for (const auto& malformed : cases) {
    TestGatewayClient gateway(instance.port());
    ASSERT_FALSE(gateway.waitFor(10).is_null());
    // Sent as raw text, since most cases are not frames that op() could build.
    gateway.sendText(malformed.frame);
    const int code = gateway.waitForClose();
    if (malformed.code == kAnyEnd) {
      // 1009 comes from the server's close frame; 0 means the connection was reset without one.
      EXPECT_TRUE(code == 1009 || code == 0) << code;
    } else {
      // Only the first 40 characters label a failure, so long frames do not flood the output.
      EXPECT_EQ(code, malformed.code) << malformed.frame.substr(0, 40);
    }
  }
  TestGatewayClient after(instance.port());
  // A fresh socket that can still identify shows that no malformed frame took the server down.
  EXPECT_FALSE(after.identify(kAdaToken).is_null());
}

TEST_F(InstanceGatewayTest, SecondIdentifyClosesWithAlreadyAuthenticated) {
  TestGatewayClient gateway(instance.port());
  ASSERT_FALSE(gateway.identify(kAdaToken).is_null());
  // A second op 2 on an already identified socket ends it with 4005.
  gateway.send(op(2, json::object{{"token", kAdaToken}}));
  EXPECT_EQ(gateway.waitForClose(), 4005);
}

TEST_F(InstanceGatewayTest, UnsupportedVersionOrEncodingCloses) {
  // Version and encoding come from the connect path. An unknown version closes with 4012, and an
  // unsupported encoding with 4002, the same code as an undecodable frame.
  TestGatewayClient version(instance.port(), "/gateway?v=2&encoding=json");
  EXPECT_EQ(version.waitForClose(), 4012);
  TestGatewayClient encoding(instance.port(), "/gateway?v=1&encoding=etf");
  EXPECT_EQ(encoding.waitForClose(), 4002);
}

}  // namespace
}  // namespace nerix::instance::test
