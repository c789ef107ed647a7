/*
 * Tests GatewaySocket against a ScriptedGatewayServer on the loopback, with a ManualScheduler for
 * its timers and a fixed random value for jitter. make builds a socket from options and subscribes
 * to it, recording every event and the scheduler time of each Connecting event. The server keeps
 * every frame the client sent on each connection, so tests parse them by index. The tests cover
 * identify and resume, heartbeat timing, reconnect backoff, invalid sessions, close codes, offline
 * handling, sending only while connected, and compressed frames.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <string>

#include "lib/GatewaySocket.hpp"
#include "support/LoopRunner.hpp"
#include "support/ScriptedGatewayServer.hpp"

namespace nerix {
namespace {

namespace json = boost::json;
using testing::ScriptedGatewayServer;
using Kind = GatewayEvent::Kind;

std::string dispatch(const std::string& name, std::int64_t sequence, const json::object& data) {
  // Builds an op 0 dispatch frame carrying the given name, sequence and data.
  return json::serialize(json::object{{"op", 0}, {"t", name}, {"s", sequence}, {"d", data}});
}

std::string zstd(const std::string& text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  // Compresses at level 1 into a buffer of ZSTD_compressBound size, then trims it to the written
  // length.
  out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 1));
  return out;
}

class GatewaySocketTest : public ::testing::Test {
 protected:
  void make(std::string url = "", std::string compression = "none") {
    GatewaySocket::Options options;
    options.gatewayUrl = url.empty() ? server.url() : url;
    options.token = "secret-session-token";
    options.properties = json::object{{"os", "Linux"}, {"browser", "Unknown"}};
    options.presence = json::object{{"status", "online"}, {"afk", false}};
    options.compression = std::move(compression);
    // Each call replaces the socket. The random source reads the `random` field every time it is
    // called, so a test sets it before make.
    socket =
        std::make_unique<GatewaySocket>(scheduler, makeBeastWebSocketFactory(context, {}), options,
                                        Logger("GatewaySocketTest"), [this] { return random; });
    subscription = socket->subscribe([this](const GatewayEvent& event) {
      events.push_back(event);
      if (event.kind == Kind::Connecting) connectingTimes.push_back(scheduler.nowMs());
    });
  }

  void run(const std::function<bool()>& done, const std::function<bool()>& mayAdvance = {}) {
    testing::runLoop(context, scheduler, done, mayAdvance);
  }
  // Runs until the newest connection received `count` frames.
  void receive(std::size_t count) {
    // Counts frames on the newest connection only, so after a reconnect the indexes used by sent
    // and opOf start again at 0.
    run([&] { return server.connectionCount() > 0 && server.latest().received.size() >= count; });
  }
  json::object sent(std::size_t index) const {
    return json::parse(server.latest().received.at(index)).as_object();
  }
  std::int64_t opOf(std::size_t index) const { return sent(index).at("op").as_int64(); }
  int count(Kind kind) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [kind](const auto& e) { return e.kind == kind; }));
  }
  // Connects, identifies and receives READY with session "s1".
  void connectReady() {
    // Requires a hello from the server, such as setAutoHello. The client's first frame must be
    // identify (op 2), and READY with sequence 1 completes the session.
    const auto before = server.connectionCount();
    socket->connect();
    run([&] { return server.connectionCount() > before && !server.latest().received.empty(); });
    ASSERT_EQ(opOf(0), 2);
    server.sendText(dispatch("READY", 1, {{"session_id", "s1"}}));
    run([&] { return count(Kind::Ready) == 1; });
  }

  boost::asio::io_context context;
  ManualScheduler scheduler{1'700'000'000'000};
  ScriptedGatewayServer server{context};
  double random = 0.5;
  std::unique_ptr<GatewaySocket> socket;
  GatewaySocket::Subscription subscription;
  std::vector<GatewayEvent> events;
  std::vector<std::int64_t> connectingTimes;
};

TEST_F(GatewaySocketTest, IdentifiesWithTheWholeRecordAndCountsSequencesForward) {
  server.setAutoHello(41250);
  make();
  connectReady();
  EXPECT_NE(server.latest().target.find("?v=1&encoding=json&compress=none"), std::string::npos);
  const auto identify = sent(0).at("d").as_object();
  EXPECT_EQ(identify.at("token"), "secret-session-token");
  EXPECT_EQ(identify.at("flags"), 2);
  EXPECT_EQ(identify.at("properties").at("os"), "Linux");
  EXPECT_EQ(identify.at("presence").at("status"), "online");
  EXPECT_FALSE(identify.contains("initial_guild_id"));
  EXPECT_EQ(socket->getState(), GatewayState::Connected);
  EXPECT_EQ(socket->getSessionId(), "s1");
  // A new session counts from its READY.
  EXPECT_EQ(socket->getSequence(), 1);
  // "ready" is delivered before the dispatch of the same READY.
  const auto ready = std::find_if(events.begin(), events.end(),
                                  [](const auto& e) { return e.kind == Kind::Ready; });
  const auto readyDispatch = std::find_if(events.begin(), events.end(), [](const auto& e) {
    return e.kind == Kind::Dispatch && e.name == "READY";
  });
  // Ready comes before the READY dispatch even though both stem from the same frame.
  EXPECT_LT(ready, readyDispatch);

  server.sendText(dispatch("MESSAGE_CREATE", 5, {{"id", "1"}}));
  server.sendText(dispatch("MESSAGE_CREATE", 3, {{"id", "2"}}));
  run([&] { return count(Kind::Dispatch) == 3; });
  // The sequence only moves forward: 5 followed by 3 leaves it at 5.
  EXPECT_EQ(socket->getSequence(), 5);
}

TEST(GatewayHeartbeatDelay, FollowsTheIntervalWithBoundedJitter) {
  struct Case {
    double interval;
    double random;
    std::int64_t expected;
  };
  // From the table: with random 0 the delay is 80% of the interval (41250 gives 33000), never
  // below 1000 (1000 and a negative interval both give 1000). Random near 1 adds up to 1500 (33000
  // to 34500, 80000 to 81500), but only 50 on a 1000 base.
  for (const auto& c : std::vector<Case>{{41250, 0, 33000},
                                         {41250, 0.99999, 34500},
                                         {1000, 0, 1000},
                                         {1000, 0.99999, 1050},
                                         {100000, 0.99999, 81500},
                                         {-5, 0.7, 1000}}) {
    EXPECT_EQ(GatewaySocket::nextHeartbeatDelay(c.interval, c.random), c.expected)
        << c.interval << " " << c.random;
  }
}

TEST_F(GatewaySocketTest, BeatsOnScheduleAndResumesAtOnceWhenAnAckIsMissed) {
  server.setAutoHello(41250);
  // With random 0, the first beat falls exactly 33000 ms after READY.
  random = 0;
  make();
  connectReady();
  const auto start = scheduler.nowMs();
  scheduler.advanceTo(start + 32999);
  run([] { return true; });
  // At 32999 only the identify has been sent.
  EXPECT_EQ(server.latest().received.size(), 1u);
  scheduler.advanceTo(start + 33000);
  receive(2);
  // The beat carries the sequence READY started the session with.
  EXPECT_EQ(sent(1), (json::object{{"op", 1}, {"d", 1}}));
  // No acknowledgement within 15000 ms: a resumable close with 4000 and an immediate reconnect.
  scheduler.advanceTo(start + 33000 + 14999);
  // One millisecond before the 15000 ms acknowledgement deadline, the socket is still connected.
  EXPECT_EQ(socket->getState(), GatewayState::Connected);
  scheduler.advanceTo(start + 48000);
  run([&] { return server.connectionCount() == 2 && server.latest().received.size() == 1; });
  // The reconnect happens with no backoff: time has not moved past the deadline when the resume
  // (op 6) arrives with session s1 and the token.
  EXPECT_EQ(scheduler.nowMs(), start + 48000);
  const auto resume = sent(0);
  EXPECT_EQ(resume.at("op"), 6);
  EXPECT_EQ(resume.at("d").at("session_id"), "s1");
  EXPECT_EQ(resume.at("d").at("token"), "secret-session-token");
}

TEST_F(GatewaySocketTest, AnswersServerHeartbeatsWithoutAnIntervalAndWhileAwaitingAnAck) {
  // A hello interval of 0 schedules no heartbeat timer, so the client beats only when the server
  // asks.
  server.setAutoHello(0);
  make();
  connectReady();
  EXPECT_EQ(scheduler.pendingCount(), 0u);  // no heartbeat timer
  server.sendText(R"({"op":1,"d":null})");
  receive(2);
  EXPECT_EQ(opOf(1), 1);
  // Awaiting that acknowledgement, a second request is still answered at once.
  server.sendText(R"({"op":1,"d":null})");
  // The second request is answered even though the first acknowledgement is still outstanding.
  receive(3);
  EXPECT_EQ(opOf(2), 1);
  server.sendText(R"({"op":11})");
  run([&] { return count(Kind::HeartbeatAck) == 1; });
  // Without an interval there is no acknowledgement deadline, so 60 seconds pass without a close.
  scheduler.advanceBy(60000);
  EXPECT_EQ(socket->getState(), GatewayState::Connected);
}

TEST_F(GatewaySocketTest, AServerRequestRestartsTheBeatTimer) {
  server.setAutoHello(41250);
  random = 0;
  make();
  connectReady();
  // The server's request at 20000 restarts the 33000 ms beat timer from that point.
  scheduler.advanceBy(20000);
  server.sendText(R"({"op":1,"d":null})");
  receive(2);
  server.sendText(R"({"op":11})");
  run([&] { return count(Kind::HeartbeatAck) == 1; });
  // The scheduled beat at 33000 moved to 33000 after the requested one.
  scheduler.advanceBy(32999);
  run([] { return true; });
  EXPECT_EQ(server.latest().received.size(), 2u);
  scheduler.advanceBy(1);
  receive(3);
}

TEST_F(GatewaySocketTest, AMissingHelloReconnectsWithBackoff) {
  // No auto hello is set, so the server never says hello.
  make();
  socket->connect();
  run([&] { return server.connectionCount() == 1 && !server.latest().target.empty(); });
  const auto start = scheduler.nowMs();
  // After 20000 ms without a hello, the socket moves to Reconnecting and closes with 4000. With
  // random 0.5 it reconnects 1000 ms later.
  scheduler.advanceBy(19999);
  EXPECT_EQ(socket->getState(), GatewayState::Connecting);
  scheduler.advanceBy(1);
  EXPECT_EQ(socket->getState(), GatewayState::Reconnecting);
  run([&] { return server.latest().clientCloseCode.has_value(); });
  EXPECT_EQ(server.latest().clientCloseCode, 4000);
  run([&] { return server.connectionCount() == 2; },
      [&] { return socket->getState() == GatewayState::Reconnecting; });
  EXPECT_EQ(connectingTimes.back() - start, 20000 + 1000);
}

TEST_F(GatewaySocketTest, FailedConnectionsBackOffUpToTenSeconds) {
  // Port 1 refuses connections. With random 0.5 the gaps double from 1000 up to a cap of 10000,
  // and each failure yields an error event.
  make("ws://127.0.0.1:1/gateway");
  socket->connect();
  run([&] { return connectingTimes.size() == 7; },
      [&] { return socket->getState() == GatewayState::Reconnecting; });
  std::vector<std::int64_t> gaps;
  for (std::size_t i = 1; i < connectingTimes.size(); ++i) {
    gaps.push_back(connectingTimes[i] - connectingTimes[i - 1]);
  }
  EXPECT_EQ(gaps, (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 10000, 10000}));
  EXPECT_GE(count(Kind::Error), 6);
}

TEST_F(GatewaySocketTest, ReconnectDelaysStayWithinTheirJitter) {
  for (const double r : {0.0, 0.99999}) {
    events.clear();
    connectingTimes.clear();
    random = r;
    make("ws://127.0.0.1:1/gateway");
    socket->connect();
    run([&] { return connectingTimes.size() == 5; },
        [&] { return socket->getState() == GatewayState::Reconnecting; });
    // Gap bounds for the first four retries; random 0 and random near 1 must both stay inside each
    // range.
    const std::vector<std::pair<std::int64_t, std::int64_t>> bounds{
        {1000, 1250}, {1500, 2500}, {3000, 5000}, {6000, 10000}};
    for (std::size_t i = 1; i < connectingTimes.size(); ++i) {
      const auto gap = connectingTimes[i] - connectingTimes[i - 1];
      EXPECT_GE(gap, bounds[i - 1].first);
      EXPECT_LE(gap, bounds[i - 1].second);
    }
    socket.reset();
  }
}

TEST_F(GatewaySocketTest, InvalidSessionWaitsThenResumesOrIdentifiesAfresh) {
  server.setAutoHello(0);
  make();
  connectReady();
  server.sendText(dispatch("MESSAGE_CREATE", 7, {}));
  run([&] { return socket->getSequence() == 7; });

  // Op 9 with true keeps the session and leaves one timer pending. Nothing is sent by 2499 ms, but
  // by 3500 ms a resume arrives carrying sequence 7.
  server.sendText(R"({"op":9,"d":true})");
  run([&] { return scheduler.pendingCount() == 1; });
  EXPECT_EQ(socket->getSessionId(), "s1");
  scheduler.advanceBy(2499);
  EXPECT_EQ(server.latest().received.size(), 1u);
  scheduler.advanceBy(1001);
  receive(2);
  EXPECT_EQ(opOf(1), 6);
  EXPECT_EQ(sent(1).at("d").at("seq"), 7);

  // Op 9 with false clears the session and resets the sequence to 0, so the next connection
  // identifies (op 2) instead.
  server.sendText(R"({"op":9,"d":false})");
  run([&] { return !socket->getSessionId(); });
  EXPECT_EQ(socket->getSequence(), 0);
  scheduler.advanceBy(3500);
  receive(3);
  EXPECT_EQ(opOf(2), 2);
}

TEST_F(GatewaySocketTest, AFrameThatIsNotJsonIsFatal) {
  server.setAutoHello(0);
  make();
  connectReady();
  std::size_t eventsBefore = events.size();
  // Text that is not JSON raises a fatal error and a close with 4002. Even 60 seconds later there
  // is no reconnect: the state stays Disconnected with one connection.
  server.sendText("this is not json");
  run([&] { return count(Kind::FatalError) == 1; });
  // Delivered at once, ahead of the queued state change.
  EXPECT_EQ(events[eventsBefore].kind, Kind::FatalError);
  run([&] { return server.latest().clientCloseCode.has_value(); });
  EXPECT_EQ(server.latest().clientCloseCode, 4002);
  scheduler.advanceBy(60000);
  run([] { return true; });
  EXPECT_EQ(socket->getState(), GatewayState::Disconnected);
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(GatewaySocketTest, CloseCodesOtherThan4004Reconnect) {
  server.setAutoHello(0);
  // 4000, 4001, 4009 and the standard 1001 close each lead to a reconnect that resumes. Events are
  // cleared and a fresh socket is built for every code.
  for (const int code : {4000, 4001, 4009, 1001}) {
    events.clear();
    make();
    connectReady();
    const auto before = server.connectionCount();
    server.close(code, "bye");
    run([&] { return server.connectionCount() == before + 1; },
        [&] { return socket->getState() == GatewayState::Reconnecting; });
    receive(1);
    EXPECT_EQ(opOf(0), 6) << code;  // the session is resumed
    socket.reset();
  }
}

TEST_F(GatewaySocketTest, Close4004EndsTheSessionWithoutReconnecting) {
  server.setAutoHello(0);
  make();
  socket->connect();
  receive(1);
  // The close comes before READY; 4004 reports AuthenticationFailed, ends in Disconnected, and no
  // reconnect follows even after 120 seconds.
  server.close(4004, "Authentication failed");
  run([&] { return count(Kind::AuthenticationFailed) == 1; });
  EXPECT_EQ(socket->getState(), GatewayState::Disconnected);
  scheduler.advanceBy(120000);
  run([] { return true; });
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(GatewaySocketTest, GoingOfflineAndOnlineResumesWithoutBackoff) {
  server.setAutoHello(0);
  make();
  connectReady();
  // Going offline moves the socket to Reconnecting and closes it with 1000. Coming back online
  // reconnects with time unchanged and resumes, and both changes are reported as events.
  socket->handleNetworkStatusChange(false);
  EXPECT_EQ(socket->getState(), GatewayState::Reconnecting);
  run([&] { return server.latest().clientCloseCode.has_value(); });
  EXPECT_EQ(server.latest().clientCloseCode, 1000);
  const auto now = scheduler.nowMs();
  socket->handleNetworkStatusChange(true);
  run([&] { return server.connectionCount() == 2 && server.latest().received.size() == 1; });
  EXPECT_EQ(scheduler.nowMs(), now);
  EXPECT_EQ(opOf(0), 6);
  EXPECT_EQ(count(Kind::NetworkStatusChange), 2);
}

TEST_F(GatewaySocketTest, SendsOnlyWhileConnected) {
  server.setAutoHello(0);
  make();
  // These calls come before the connection and leave no frame behind: only identify, presence (op
  // 3) and the member request (op 8) arrive, with the duplicate user id 5 sent once.
  socket->updatePresence({{"status", "idle"}});
  socket->requestGuildMembers("1", std::nullopt, std::nullopt, {"5", "5", "6"}, true, "n");
  connectReady();
  socket->updatePresence({{"status", "idle"}});
  socket->requestGuildMembers("1", std::nullopt, std::nullopt, {"5", "5", "6"}, true, "n");
  receive(3);
  EXPECT_EQ(sent(1), (json::object{{"op", 3}, {"d", {{"status", "idle"}}}}));
  EXPECT_EQ(sent(2).at("d").at("user_ids"), (json::array{"5", "6"}));
  EXPECT_EQ(sent(2).at("op"), 8);
}

TEST_F(GatewaySocketTest, AcceptsALargeReady) {
  server.setAutoHello(0);
  make();
  socket->connect();
  receive(1);
  json::array guilds;
  const std::string filler(1100, 'g');
  // 50000 guilds with 1100-byte names push the READY past 50 MiB, which the socket still accepts.
  for (int i = 0; i < 50000; ++i)
    guilds.emplace_back(json::object{{"id", std::to_string(i)}, {"name", filler}});
  const auto ready = dispatch("READY", 1, {{"session_id", "big"}, {"guilds", std::move(guilds)}});
  ASSERT_GT(ready.size(), 50u << 20);
  server.sendText(ready);
  run([&] { return count(Kind::Ready) == 1; });
  EXPECT_EQ(socket->getSessionId(), "big");
}

TEST_F(GatewaySocketTest, CompressedModeDecodesBinaryFramesAndRefusesABomb) {
  make("", "zstd-stream");
  socket->connect();
  run([&] { return server.connectionCount() == 1 && !server.latest().target.empty(); });
  // Compression is requested in the URL's query string, and hello and READY then arrive as binary
  // Zstandard frames.
  EXPECT_NE(server.latest().target.find("compress=zstd-stream"), std::string::npos);
  server.sendBinary(zstd(R"({"op":10,"d":{"heartbeat_interval":0}})"));
  receive(1);
  server.sendBinary(zstd(dispatch("READY", 1, {{"session_id", "z"}})));
  run([&] { return count(Kind::Ready) == 1; });
  // 160 MiB of spaces expands beyond what the decoder accepts, giving a fatal error and a close
  // with 4002.
  server.sendBinary(zstd(std::string(160u << 20, ' ')));
  run([&] { return count(Kind::FatalError) == 1; });
  run([&] { return server.latest().clientCloseCode.has_value(); });
  EXPECT_EQ(server.latest().clientCloseCode, 4002);
}

}  // namespace
}  // namespace nerix
