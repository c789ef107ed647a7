/*
 * Runs GatewayConnectionStore over a real WebSocket against a spawned instance process, with a
 * manual scheduler standing in for time. The fixture registers dispatcher handlers that record
 * READY payloads, RESUMED and message contents, and an Environment double that records the store's
 * session callbacks. The instance's HTTP API posts messages, and its /_control/gateway endpoint
 * drops the connection, stops heartbeat acknowledgements or refuses a token. Each test starts a
 * session and then drives the io_context through runLoop until a condition holds, letting
 * scheduled time pass only when the mayAdvance predicate allows it.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "lib/HttpClient.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"
#include "support/AwaitableRunner.hpp"
#include "support/InstanceProcess.hpp"
#include "support/LoopRunner.hpp"

namespace nerix {
namespace {

namespace json = boost::json;
using testing::Started;

// The store against a real instance: sessions, drops, acknowledgements that stop, a refused
// token.
class GatewayConnectionStoreTest : public ::testing::Test {
 protected:
  GatewayConnectionStoreTest() {
    // HTTP requests go to the instance's /api and always authenticate as ADA_TOKEN; `send` passes
    // either full URLs or paths relative to this base.
    http.setBaseUrl(instance.origin() + "/api", 1);
    http.setAuthTokenProvider([] { return std::optional<std::string>(testing::ADA_TOKEN); });
    dispatcher.setHandler("READY", [this](const json::value& payload, DispatchContext& dispatch) {
      readyPayloads.push_back(payload);
      dispatched.push_back("READY");
      dispatch.ready();
    });
    dispatcher.setHandler("RESUMED", [this](const json::value&, DispatchContext&) {
      dispatched.push_back("RESUMED");
    });
    dispatcher.setHandler("MESSAGE_CREATE", [this](const json::value& payload, DispatchContext&) {
      messages.emplace_back(payload.at("content").as_string());
    });
    // The store is built last because it takes references to the scheduler, storage,
    // initialization store, dispatcher and environment, which all exist by the time the
    // constructor body runs.
    store = std::make_unique<GatewayConnectionStore>(
        scheduler, makeBeastWebSocketFactory(context, {}), *storage, initialization, dispatcher,
        environment, Logger("GatewayConnectionStoreTest"));
  }

  // Used as mayAdvance while waiting for a resume, so scheduled reconnect delays may elapse only
  // while a socket is actually reconnecting.
  bool reconnecting() const {
    return store->socket() && store->socket()->getState() == GatewayState::Reconnecting;
  }
  void run(const std::function<bool()>& done, const std::function<bool()>& mayAdvance = {}) {
    testing::runLoop(context, scheduler, done, mayAdvance);
  }
  HttpResponse send(std::string method, std::string url, std::optional<json::value> body = {}) {
    HttpRequestOptions options;
    options.method = std::move(method);
    options.url = std::move(url);
    options.timeout = 0;
    if (body) options.body = *body;
    // Started runs the request coroutine on the shared context; the loop spins until it completes,
    // and get() returns the response or rethrows its error.
    Started<HttpResponse> started(context, http.request(std::move(options)));
    run([&] { return started.done(); });
    return started.get();
  }
  void gatewayControl(const std::string& action) {
    send("POST", instance.origin() + "/_control/gateway", json::parse(action));
  }
  // Reads the id of #general from the first READY payload, so it must come after startReady; it
  // throws if no such channel exists.
  std::string generalChannel() const {
    for (const auto& guild : readyPayloads.front().at("guilds").as_array()) {
      for (const auto& channel : guild.at("channels").as_array()) {
        if (channel.at("name") == "general") return std::string(channel.at("id").as_string());
      }
    }
    throw std::runtime_error("no #general");
  }
  // Returns only once the store reports ready and the READY handler has recorded its payload.
  void startReady() {
    store->startSession(testing::ADA_TOKEN);
    run([&] { return store->isReady() && !readyPayloads.empty(); });
  }

  testing::InstanceProcess instance;
  boost::asio::io_context context;
  ManualScheduler scheduler{1'700'000'000'000};
  HttpTransport transport{context, {}};
  HttpClient http{scheduler, transport};
  // In-memory storage lets the refusal test list exactly which keys survive.
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  InitializationStore initialization;
  GatewayDispatcher dispatcher;
  std::unique_ptr<GatewayConnectionStore> store;
  std::vector<json::value> readyPayloads;
  std::vector<std::string> dispatched;
  std::vector<std::string> messages;
  std::vector<std::string> sessionEvents;
  std::vector<int> closedWith;

  // The session's side, recorded; the gateway of the test's instance.
  class Environment final : public GatewayConnectionStore::Environment {
   public:
    explicit Environment(GatewayConnectionStoreTest& test) : test_(test) {}
    // Points the store at the instance's gateway on its chosen port. It reports no stored session
    // token or user, records started, ready and failed into sessionEvents, and records a refusal
    // as 4004 in closedWith; the other callbacks do nothing.
    std::string gatewayEndpoint() const override {
      return "ws://127.0.0.1:" + std::to_string(test_.instance.port()) + "/gateway";
    }
    std::optional<std::string> sessionToken() const override { return std::nullopt; }
    std::optional<std::string> sessionUserId() const override { return std::nullopt; }
    void connectionStarted() override { test_.sessionEvents.push_back("started"); }
    void connectionReady() override { test_.sessionEvents.push_back("ready"); }
    void connectionFailed() override { test_.sessionEvents.push_back("failed"); }
    void connectionRefused() override { test_.closedWith.push_back(4004); }
    void connectionLost() override {}
    json::object clientProperties() override { return json::object{{"os", "Linux"}}; }
    json::object localPresence() const override { return json::object{{"status", "online"}}; }
    std::optional<std::string> selectedGuildId() const override { return std::nullopt; }
    void sessionCleanup() override {}
    void closeAllLayers() override {}
    void gatewayError(const std::string&, const std::string&) override {}
    void showCrashScreen() override {}

   private:
    GatewayConnectionStoreTest& test_;
  };
  // Constructed with the other members before the constructor body runs, so the store created
  // there can hold a reference to it.
  Environment environment{*this};
};

TEST_F(GatewayConnectionStoreTest, StartsASessionAndIgnoresARepeatedStart) {
  store->startSession(testing::ADA_TOKEN);
  const auto generation = store->generation();
  // A second start with the same token while one is under way leaves the generation unchanged.
  store->startSession(testing::ADA_TOKEN);
  EXPECT_EQ(store->generation(), generation);
  EXPECT_EQ(initialization.state(), InitializationStore::State::Connecting);
  run([&] { return store->isReady() && !readyPayloads.empty(); });
  EXPECT_TRUE(store->isConnected());
  EXPECT_EQ(store->sessionId(), store->socket()->getSessionId());
  EXPECT_EQ(sessionEvents, (std::vector<std::string>{"started", "ready"}));

  // Another token replaces the socket; the old one's events no longer count.
  store->startSession("nerix-dev-session-grace");
  // A different token bumps the generation by exactly one, and the second READY belongs to the new
  // user.
  EXPECT_EQ(store->generation(), generation + 1);
  run([&] { return readyPayloads.size() == 2; });
  EXPECT_EQ(readyPayloads[1].at("user").at("username"), "grace");
}

TEST_F(GatewayConnectionStoreTest, TwentyDropsDuringAMessageStreamLoseAndRepeatNothing) {
  startReady();
  const auto channel = generalChannel();
  std::vector<std::string> expected;
  // Each of 20 rounds posts three messages, drops the socket, posts one more while it is down and
  // waits for that drop's resume. The equality check then catches both lost and repeated messages.
  for (int drop = 0; drop < 20; ++drop) {
    for (int i = 0; i < 3; ++i) {
      expected.push_back("stream " + std::to_string(drop) + "." + std::to_string(i));
      send("POST", "/channels/" + channel + "/messages",
           json::object{{"content", expected.back()}});
    }
    gatewayControl(R"({"action":"drop"})");
    // While the socket is down, messages keep coming.
    run([&] { return reconnecting(); });
    expected.push_back("while down " + std::to_string(drop));
    send("POST", "/channels/" + channel + "/messages", json::object{{"content", expected.back()}});
    // The RESUMED count is taken before waiting, so the loop ends only when this drop's resume
    // arrives, not an earlier one.
    const auto resumedBefore = std::count(dispatched.begin(), dispatched.end(), "RESUMED");
    run([&] { return std::count(dispatched.begin(), dispatched.end(), "RESUMED") > resumedBefore; },
        [&] { return reconnecting(); });
  }
  run([&] { return messages.size() >= expected.size(); });
  EXPECT_EQ(messages, expected);
  // A single READY shows that every one of the 20 reconnects resumed instead of identifying
  // afresh.
  EXPECT_EQ(std::count(dispatched.begin(), dispatched.end(), "RESUMED"), 20);
  EXPECT_EQ(std::count(dispatched.begin(), dispatched.end(), "READY"), 1);
}

// Replayed dispatches arrive before RESUMED. A drop right after RESUMED, before any live
// dispatch, must not make the next resume ask for them again.
TEST_F(GatewayConnectionStoreTest, AHundredDropsWithResumesBackToBackHandleEveryEventOnce) {
  startReady();
  const auto channel = generalChannel();
  std::vector<std::string> expected;
  const auto post = [&](std::string content) {
    expected.push_back(std::move(content));
    send("POST", "/channels/" + channel + "/messages", json::object{{"content", expected.back()}});
  };
  const auto dropAndResume = [&](const std::string& label) {
    gatewayControl(R"({"action":"drop"})");
    run([&] { return reconnecting(); });
    post("while down " + label);
    const auto resumedBefore = std::count(dispatched.begin(), dispatched.end(), "RESUMED");
    run([&] { return std::count(dispatched.begin(), dispatched.end(), "RESUMED") > resumedBefore; },
        [&] { return reconnecting(); });
  };
  // 50 rounds of two drops each give 100 resumes. The second drop in a round comes before any live
  // dispatch since the previous RESUMED.
  for (int round = 0; round < 50; ++round) {
    const auto label = std::to_string(round);
    for (int i = 0; i < 4; ++i) post("live " + label + "." + std::to_string(i));
    dropAndResume(label + "a");
    // Again at once: nothing arrived live since RESUMED.
    dropAndResume(label + "b");
  }
  // The marker is posted last, so once it arrives every earlier message has either been handled or
  // lost for good.
  post("marker");
  run([&] { return !messages.empty() && messages.back() == "marker"; });
  EXPECT_EQ(messages, expected);
  EXPECT_EQ(std::count(dispatched.begin(), dispatched.end(), "RESUMED"), 100);
  EXPECT_EQ(std::count(dispatched.begin(), dispatched.end(), "READY"), 1);
}

TEST_F(GatewayConnectionStoreTest, MissingAcknowledgementsResumeUntilTheSessionAgesOut) {
  startReady();
  const auto firstSession = store->sessionId();
  // Time may run freely here until the socket records its first acknowledgement, which becomes the
  // baseline for the resumable window.
  run([&] { return store->socket()->lastHeartbeatAckAt().has_value(); }, [] { return true; });
  const auto lastAck = *store->socket()->lastHeartbeatAckAt();
  gatewayControl(R"({"action":"stop_heartbeat_ack"})");
  // Heartbeats go unanswered: each one ends in a close with 4000 and a resume, until three
  // minutes passed without an acknowledgement; then the client identifies afresh.
  run([&] { return readyPayloads.size() == 2; },
      [&] { return store->socket() && store->socket()->getState() != GatewayState::Connecting; });
  // Time advances except while connecting. The loop stops at the second READY, after at least two
  // resumes have succeeded without acknowledgements.
  EXPECT_GE(std::count(dispatched.begin(), dispatched.end(), "RESUMED"), 2);
  // The fresh identify came only once RESUMABLE_WINDOW_MS had passed since the last
  // acknowledgement, and within one more minute of that.
  EXPECT_GE(scheduler.nowMs() - lastAck, GatewaySocket::RESUMABLE_WINDOW_MS);
  EXPECT_LT(scheduler.nowMs() - lastAck, GatewaySocket::RESUMABLE_WINDOW_MS + 60000);
  EXPECT_NE(store->sessionId(), firstSession);
}

TEST_F(GatewayConnectionStoreTest, ARefusedSessionWipesAllButDraftsAndEnds) {
  // Three keys are stored; after the refusal only DraftStore may remain.
  storage->setItem("DraftStore", R"({"drafts":{}})");
  storage->setItem("token", "nerix-dev-session-ada");
  storage->setItem("SelectedChannelStore", "{}");
  startReady();
  // The token is refused first and the socket dropped afterwards, so the reconnect that follows is
  // the one that is refused and ends with 4004.
  gatewayControl(R"({"action":"refuse_token","token":"nerix-dev-session-ada"})");
  gatewayControl(R"({"action":"drop"})");
  run([&] { return !closedWith.empty(); }, [&] { return reconnecting(); });
  EXPECT_EQ(closedWith, std::vector<int>{4004});
  EXPECT_EQ(storage->keys(), std::vector<std::string>{"DraftStore"});
  EXPECT_EQ(store->socket(), nullptr);
  EXPECT_FALSE(store->isConnected());
  // With no socket left, initialization falls back to Loading.
  EXPECT_EQ(initialization.state(), InitializationStore::State::Loading);
  send("DELETE", instance.origin() + "/_control/gateway");
}

TEST_F(GatewayConnectionStoreTest, NoTokenFailsTheStart) {
  // The Environment supplies no session token, so the start fails at once, without the loop
  // running, and leaves no socket.
  store->startSession();
  EXPECT_EQ(sessionEvents, (std::vector<std::string>{"started", "failed"}));
  EXPECT_FALSE(store->isConnecting());
  EXPECT_EQ(store->socket(), nullptr);
}

}  // namespace
}  // namespace nerix

namespace nerix {
namespace {

// The instance's compressed mode: every server frame is a binary Zstandard frame.
TEST(GatewaySocketAgainstInstance, CompressedFramesCarryTheWholeSession) {
  // Builds a single GatewaySocket directly with zstd-stream compression. Reaching READY, Connected
  // and a session id shows that hello, identify and READY all travelled over binary frames.
  testing::InstanceProcess instance;
  boost::asio::io_context context;
  ManualScheduler scheduler{1'700'000'000'000};
  GatewaySocket::Options options;
  options.gatewayUrl = "ws://127.0.0.1:" + std::to_string(instance.port()) + "/gateway";
  options.token = testing::ADA_TOKEN;
  options.compression = "zstd-stream";
  GatewaySocket socket(scheduler, makeBeastWebSocketFactory(context, {}), options);
  std::vector<std::string> names;
  const auto subscription = socket.subscribe([&](const GatewayEvent& event) {
    if (event.kind == GatewayEvent::Kind::Dispatch) names.push_back(event.name);
  });
  socket.connect();
  testing::runLoop(context, scheduler, [&] { return !names.empty(); });
  EXPECT_EQ(names.front(), "READY");
  EXPECT_EQ(socket.getState(), GatewayState::Connected);
  EXPECT_TRUE(socket.getSessionId().has_value());
}

}  // namespace
}  // namespace nerix
