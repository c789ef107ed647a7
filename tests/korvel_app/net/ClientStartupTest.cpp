// The start-up sequence against a real local instance.
#include <gtest/gtest.h>

#include "ClientStartup.hpp"
#include "lib/ManualScheduler.hpp"
#include "support/AwaitableRunner.hpp"
#include "support/ClientHarness.hpp"
#include "support/InstanceProcess.hpp"
#include "support/LogCapture.hpp"

namespace nerix {
namespace {

// `context`, `http` and `persistence` come from testing::ClientHarness; `instance` is a local
// instance process started for each test.
class ClientStartupTest : public ::testing::Test, public testing::ClientHarness {
 protected:
  // Builds the runtime config store from the bootstrap address, a geo store and the startup with
  // three named steps. Each step appends its name to `order` when one is given, and "sudo" throws
  // when failLast is set. The function then runs the startup on the harness context until it
  // finishes and returns its outcome.
  ClientStartup::Outcome start(const std::string& bootstrap, ClientStartup::Options options,
                               std::vector<std::string>* order = nullptr, bool failLast = false) {
    RuntimeConfigStore runtime(http, persistence, {bootstrap, "", std::nullopt});
    GeoIPStore geo(http);
    ClientStartup startup(runtime, geo, std::move(options));
    for (const char* name : {"accounts", "token provider", "sudo"}) {
      startup.addStep(name, [order, name, failLast]() -> boost::asio::awaitable<void> {
        if (order) order->push_back(name);
        if (failLast && std::string(name) == "sudo") throw std::runtime_error("sudo store broke");
        co_return;
      });
    }
    testing::Started<ClientStartup::Outcome> run(context, startup.run());
    testing::runUntil(context, nullptr, [&] { return run.done(); });
    // Read now because the geo store is destroyed when start returns.
    geoLoaded = geo.loaded;
    return run.get();
  }

  testing::LogCapture logs;
  testing::InstanceProcess instance;
  bool geoLoaded = false;
};

TEST_F(ClientStartupTest, RunsTheStepsInOrderOnceTheInstanceIsKnown) {
  std::vector<std::string> order;
  // The options are the geo lookup address followed by nullopt.
  EXPECT_EQ(start(instance.origin(), {instance.origin() + "/geo", std::nullopt}, &order),
            ClientStartup::Outcome::Ready);
  EXPECT_EQ(order, (std::vector<std::string>{"accounts", "token provider", "sudo"}));
  EXPECT_FALSE(geoLoaded) << "the local instance is self-hosted: no geo lookup";
}

TEST_F(ClientStartupTest, OtherInstancesAreLookedUpAndGeoFailuresIgnored) {
  // The instance presents itself as a hosted (not self-hosted) one.
  HttpRequestOptions fault;
  // Registers a fault on the instance's control route, so its discovery document reports
  // self_hosted false. That makes the startup do the geo lookup, and "/geo" answers Not Found.
  fault.method = "POST";
  fault.url = instance.origin() + "/_control/faults";
  fault.body = boost::json::value{{"path", "/.well-known/korvel"},
                                  {"kind", "respond"},
                                  {"body",
                                   {{"api_code_version", 1},
                                    {"endpoints", {{"api", instance.origin() + "/api"}}},
                                    {"features", {{"self_hosted", false}}}}}};
  testing::Started<HttpResponse> added(context, http.request(fault));
  testing::runUntil(context, nullptr, [&] { return added.done(); });
  ASSERT_EQ(added.get().status, 200);

  // The geo failure is logged and the outcome is still Ready.
  EXPECT_EQ(start(instance.origin(), {instance.origin() + "/geo", std::nullopt}),
            ClientStartup::Outcome::Ready);
  EXPECT_TRUE(geoLoaded);
  EXPECT_EQ(logs.countContaining(
                "Failed to fetch GeoIP data (continuing anyway): NetworkError: Failed to "
                "fetch geo data: Not Found"),
            1u);
}

TEST_F(ClientStartupTest, AnUnreachableInstanceShowsTheConnectionScreen) {
  std::vector<std::string> order;
  // Nothing answers at this address, so the runtime config never loads. None of the three steps
  // runs, and the outcome is ConnectionProblem.
  EXPECT_EQ(start("http://127.0.0.1:9/api", {}, &order), ClientStartup::Outcome::ConnectionProblem);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(logs.countContaining("[ClientStartup] [Error] Failed to initialize runtime config:"),
            1u);
}

TEST_F(ClientStartupTest, AFailingLaterStepIsReported) {
  std::vector<std::string> order;
  // The "sudo" step, the last of the three, throws. The outcome is Failed, and the exception text
  // appears in the log.
  EXPECT_EQ(start(instance.origin(), {}, &order, true), ClientStartup::Outcome::Failed);
  EXPECT_EQ(logs.countContaining("Failed to bootstrap app: sudo store broke"), 1u);
}

}  // namespace
}  // namespace nerix
