#pragma once

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientCore.hpp"
#include "actions/LoginFlow.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ChannelMessages.hpp"
#include "lib/HttpClient.hpp"
#include "stores/DialogStore.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/NavigationStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "support/InstanceProcess.hpp"
#include "support/LoopRunner.hpp"
#include "tools/nerix_instance/TestHttpClient.hpp"

namespace nerix::testing {

inline const Snowflake LOUNGE(1224327403929600000ULL);
inline const Snowflake GENERAL(1224327907246080000ULL);
inline const Snowflake RANDOM(1224328158904320000ULL);
inline constexpr const char* GRACE_TOKEN = "nerix-dev-session-grace";

// The client core as the programs build it, signed in as Ada against a real local instance on
// virtual time, with #general of the Lounge open and its history loaded. The instance's control
// surface scripts faults and reads the request log.
class SignedInCoreTest : public ::testing::Test {
 protected:
  // `adjust` changes the core's options before it starts.
  explicit SignedInCoreTest(const std::function<void(ClientCore::Options&)>& adjust = {}) {
    ClientCore::Options options;
    options.clientOrigin = instance.origin();
    if (adjust) adjust(options);
    core = std::make_unique<ClientCore>(context, scheduler, *storage, nullptr, std::move(options));
    await(core->runtimeConfig().connectToEndpoint(instance.origin()));
    await(core->start());
    await(core->loginFlow().passwordLogin("ada@nerix.test", "ada-dev-password"));
    run([&] { return core->initialization().isReady(); });
    // The channel is open, its history loaded: pending copies and failures show in its window.
    core->navigation().navigateToGuild(LOUNGE.toString(), GENERAL);
    run([&] {
      const auto window = core->messages().getCachedMessages(GENERAL);
      return window && window->ready();
    });
  }

  template <typename T>
  T await(boost::asio::awaitable<T> work) {
    return awaitOnLoop(context, scheduler, std::move(work));
  }
  void run(const std::function<bool()>& done) { runLoop(context, scheduler, done); }
  void addFault(const std::string& fault) {
    ASSERT_EQ(control.postJson("/_control/faults", fault).status, 200u);
  }
  std::vector<std::string> dialogTitles() {
    std::vector<std::string> out;
    for (const auto& dialog : core->dialogs().dialogs()) out.push_back(dialog.title);
    return out;
  }
  // The instance's request log: each request's method and target, and whether a fault answered.
  struct LoggedRequest {
    std::string method;
    std::string target;
    bool faulted = false;
  };
  std::vector<LoggedRequest> requestLog() {
    std::vector<LoggedRequest> out;
    const auto log = control.get("/_control/requests").json();
    for (const auto& entry : log.at("requests").as_array()) {
      out.push_back({std::string(entry.at("method").as_string()),
                     std::string(entry.at("target").as_string()), !entry.at("fault_id").is_null()});
    }
    return out;
  }

  InstanceProcess instance;
  instance::test::TestHttpClient control{instance.port()};
  boost::asio::io_context context;
  ManualScheduler scheduler{1'700'000'000'000};
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  std::unique_ptr<ClientCore> core;
};

}  // namespace nerix::testing
