// Discovery against real local instances over loopback.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "lib/ManualScheduler.hpp"
#include "stores/GeoIPStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "support/AwaitableRunner.hpp"
#include "support/ClientHarness.hpp"
#include "support/InstanceProcess.hpp"

namespace nerix {
namespace {

using testing::runUntil;
using testing::Started;

struct Done {};

// Coroutines take what they use as parameters: a capturing lambda would be gone before they end.
boost::asio::awaitable<Done> waitForInit(RuntimeConfigStore& store) {
  co_await store.waitForInit();
  co_return Done{};
}

boost::asio::awaitable<Done> connect(RuntimeConfigStore& store, std::string endpoint) {
  co_await store.connectToEndpoint(std::move(endpoint));
  co_return Done{};
}

// Fixture joining gtest with ClientHarness, which supplies the io context, HTTP client,
// persistence, storage, scheduler and transport used below. Each test gets its own live `instance`
// to discover.
class RuntimeConfigStoreTest : public ::testing::Test, public testing::ClientHarness {
 protected:
  template <typename Work>
  void run(Work work) {
    Started<Done> started(context, [](Work w) -> boost::asio::awaitable<Done> {
      co_await w();
      co_return Done{};
    }(std::move(work)));
    runUntil(context, nullptr, [&] { return started.done(); });
    started.get();
  }
  // Drives the awaitable the same way as `run`, but turns an exception into its `what()` text.
  // Success gives "", which is why tests compare against "" for a clean result.
  std::string errorOf(boost::asio::awaitable<void> work) {
    Started<Done> started(context,
                          [](boost::asio::awaitable<void> w) -> boost::asio::awaitable<Done> {
                            co_await std::move(w);
                            co_return Done{};
                          }(std::move(work)));
    runUntil(context, nullptr, [&] { return started.done(); });
    try {
      started.get();
      return "";
    } catch (const std::exception& error) {
      return error.what();
    }
  }
  // Posts a fault description to the instance's `/_control/faults`. `boost::json::parse` throws on
  // a malformed literal, so a typo in a test's JSON fails right here. `request` is captured by
  // reference, which holds because `run` returns only after the request has completed.
  void addFault(const testing::InstanceProcess& target, const char* json) {
    HttpRequestOptions request;
    request.method = "POST";
    request.url = target.origin() + "/_control/faults";
    request.body = boost::json::parse(json);
    run([&] { return http.request(request); });
  }

  // The local instance every test discovers; `origin()` is its base URL, and discovery yields that
  // origin plus "/api".
  testing::InstanceProcess instance;
};

TEST_F(RuntimeConfigStoreTest, DiscoversTheInstanceSavesItAndPointsTheRestClientThere) {
  {
    RuntimeConfigStore store(http, persistence, {instance.origin(), "", std::nullopt});
    EXPECT_EQ(store.state(), RuntimeConfigStore::State::Initializing);
    run([&] { return store.initialize(); });
    EXPECT_EQ(errorOf(store.waitForInit()), "");
    EXPECT_TRUE(store.initialized());
    EXPECT_EQ(store.config().apiEndpoint, instance.origin() + "/api");
    EXPECT_EQ(http.baseUrl(), instance.origin() + "/api");
    EXPECT_EQ(store.localInstanceDomain(), "127.0.0.1");
    EXPECT_EQ(store.webAppBaseUrl(), instance.origin());
    EXPECT_TRUE(store.isSelfHosted());
    // The saved record holds the discovered endpoint next to a `__mps__` object whose version is
    // checked as 1.
    const auto saved = storage->getJSON("runtimeConfig");
    EXPECT_EQ(saved.at("apiEndpoint").as_string(), instance.origin() + "/api");
    EXPECT_EQ(saved.at("__mps__").at("version"), 1);
  }
  // A later start uses the saved instance, not the bootstrap endpoint.
  StorePersistence restarted(*storage);
  HttpClient freshHttp(scheduler, transport);
  // The bootstrap here differs from the instance. The expected base URL is the instance's, so a
  // result that followed this bootstrap would fail the check.
  RuntimeConfigStore store(freshHttp, restarted, {"http://127.0.0.1:9", "", std::nullopt});
  run([&] { return store.initialize(); });
  EXPECT_TRUE(store.initialized());
  EXPECT_EQ(freshHttp.baseUrl(), instance.origin() + "/api");
}

// Three failures in a row: a 503, a connection closed mid-body, and a blank endpoint. The
// transport errors name the full discovery URL and the cause in parentheses. None of them may
// alter the snapshot taken after the successful start.
TEST_F(RuntimeConfigStoreTest, FailuresKeepThePreviousConfigurationWhole) {
  RuntimeConfigStore store(http, persistence, {instance.origin(), "", std::nullopt});
  run([&] { return store.initialize(); });
  const auto before = store.getSnapshot();

  addFault(instance, R"({"path":"/.well-known/korvel","kind":"status","status":503,"times":1})");
  EXPECT_EQ(errorOf(store.connectToEndpoint(instance.origin())),
            "Failed to reach " + instance.origin() + "/.well-known/korvel (503)");
  addFault(instance, R"({"path":"/.well-known/korvel","kind":"close_mid_body","times":1})");
  EXPECT_EQ(errorOf(store.connectToEndpoint(instance.origin())),
            "Failed to reach " + instance.origin() +
                "/.well-known/korvel (Network error during request)");
  EXPECT_EQ(errorOf(store.connectToEndpoint("   ")), "API endpoint is required");
  EXPECT_EQ(store.getSnapshot(), before);
  EXPECT_TRUE(store.initialized()) << "later failures don't change the state";
}

// The discovery document is validated before anything is applied: a wrong code version, a
// non-string API endpoint, a non-object body and a missing body each give their own message. Both
// the in-memory snapshot and the stored record must stay as they were.
TEST_F(RuntimeConfigStoreTest, AnIncompatibleOrBrokenDocumentChangesNothing) {
  RuntimeConfigStore store(http, persistence, {instance.origin(), "", std::nullopt});
  run([&] { return store.initialize(); });
  const auto before = store.getSnapshot();
  const auto savedBefore = storage->getItem("runtimeConfig");
  const std::string url = instance.origin() + "/.well-known/korvel";
  // The body names a different API endpoint, but the version check rejects it first, so that
  // endpoint is never adopted.
  addFault(instance, R"({"path":"/.well-known/korvel","kind":"respond","times":1,
      "body":{"api_code_version":0,"endpoints":{"api":"https://elsewhere.example/api"}}})");
  EXPECT_EQ(errorOf(store.connectToEndpoint(instance.origin())),
            "Incompatible server (code version 0); this client requires 1.");
  addFault(instance, R"({"path":"/.well-known/korvel","kind":"respond","times":1,
      "body":{"api_code_version":1,"endpoints":{"api":["not","a","string"]}}})");
  EXPECT_NE(errorOf(store.connectToEndpoint(instance.origin())).find("must be a string"),
            std::string::npos);
  addFault(instance,
           R"({"path":"/.well-known/korvel","kind":"respond","times":1,"body":"<html>"})");
  EXPECT_EQ(errorOf(store.connectToEndpoint(instance.origin())),
            "Discovery document: expected an object, got string");
  // This fault sends no body, which surfaces as the "not a JSON document" transport error rather
  // than a validation message.
  addFault(instance, R"({"path":"/.well-known/korvel","kind":"respond","times":1})");
  EXPECT_EQ(errorOf(store.connectToEndpoint(instance.origin())),
            "Failed to reach " + url + " (the answer is not a JSON document)");
  EXPECT_EQ(store.getSnapshot(), before);
  EXPECT_EQ(storage->getItem("runtimeConfig"), savedBefore);
}

// `applySnapshot` applies a snapshot without running discovery. It moves the client back to the
// first instance and writes storage, after the store was first moved to a second instance.
TEST_F(RuntimeConfigStoreTest, SnapshotsMoveTheClientBetweenInstances) {
  const testing::InstanceProcess second;
  RuntimeConfigStore store(http, persistence, {instance.origin(), "", std::nullopt});
  run([&] { return store.initialize(); });
  const auto first = store.getSnapshot();
  run([&] { return store.connectToEndpoint(second.origin()); });
  EXPECT_EQ(http.baseUrl(), second.origin() + "/api");

  auto snapshot = first;
  snapshot.currentDefaultsHash = "stale";
  snapshot.inviteEndpoint = "https://nerix.example/invite/";
  snapshot.marketingEndpoint = "https://www.nerix.example";
  snapshot.webAppEndpoint = "";
  store.applySnapshot(snapshot);
  EXPECT_EQ(http.baseUrl(), instance.origin() + "/api");
  EXPECT_EQ(store.config().currentDefaultsHash, std::nullopt);
  EXPECT_EQ(store.inviteUrlBase(), "nerix.example/invite");
  EXPECT_EQ(store.inviteHost(), "nerix.example");
  EXPECT_EQ(store.marketingHost(), "www.nerix.example");
  EXPECT_EQ(store.webAppBaseUrl(), instance.origin()) << "the API origin without \"/api\"";
  EXPECT_EQ(storage->getJSON("runtimeConfig").at("apiEndpoint").as_string(),
            instance.origin() + "/api");
}

// Discovery against this bootstrap fails, so the first initialisation ends in the Error state.
TEST_F(RuntimeConfigStoreTest, AFailedFirstDiscoveryIsTheErrorState) {
  RuntimeConfigStore store(http, persistence, {"http://127.0.0.1:9/api", "", std::nullopt});
  // The waiter starts before `initialize`, so it checks that a coroutine already suspended in
  // `waitForInit` is woken with a NerixError. A later `waitForInit` fails with the same message.
  Started<Done> waiting(context, waitForInit(store));
  run([&] { return store.initialize(); });
  runUntil(context, nullptr, [&] { return waiting.done(); });
  EXPECT_EQ(store.state(), RuntimeConfigStore::State::Error);
  EXPECT_THROW(waiting.get(), NerixError);
  EXPECT_NE(errorOf(store.waitForInit()).find("Failed to reach http://127.0.0.1:9/"),
            std::string::npos);
}

// Two discoveries overlap. The first is held back by a 300 ms delay fault and finishes after the
// second. Its result is discarded without an exception, and the configuration of the later-started
// one remains.
TEST_F(RuntimeConfigStoreTest, TheLastDiscoveryStartedWins) {
  const testing::InstanceProcess second;
  RuntimeConfigStore store(http, persistence, {instance.origin(), "", std::nullopt});
  addFault(instance, R"({"path":"/.well-known/korvel","kind":"delay","delay_ms":300,"times":1})");
  Started<Done> slow(context, connect(store, instance.origin()));
  Started<Done> fast(context, connect(store, second.origin()));
  runUntil(context, nullptr, [&] { return slow.done() && fast.done(); });
  slow.get();  // dropped silently
  fast.get();
  EXPECT_EQ(store.config().apiEndpoint, second.origin() + "/api");
}

// A missing `/geo` route makes the lookup fail with the response's status text. The store still
// counts as loaded, records the message and leaves the country empty.
TEST_F(RuntimeConfigStoreTest, GeoLookupFailureClearsTheFieldsAndIsReported) {
  GeoIPStore geo(http);
  EXPECT_EQ(errorOf(geo.fetchGeoData(instance.origin() + "/geo")),
            "Failed to fetch geo data: Not Found");
  EXPECT_TRUE(geo.loaded);
  EXPECT_EQ(geo.error, "Failed to fetch geo data: Not Found");
  EXPECT_FALSE(geo.countryCode);
  // `isBlocked` matches entries against the country and region. ("DE","BE") does not match region
  // "BY", but an entry with no region blocks all of "DE".
  geo.countryCode = "DE";
  geo.regionCode = "BY";
  geo.ageBlockedGeos = {{"DE", "BE"}};
  EXPECT_FALSE(geo.isBlocked());
  geo.ageBlockedGeos.push_back({"DE", std::nullopt});
  EXPECT_TRUE(geo.isBlocked());
}

}  // namespace
}  // namespace nerix
