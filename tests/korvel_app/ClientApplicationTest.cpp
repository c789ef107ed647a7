// The client core as a program embeds it, against a real local instance: started over a data
// directory, its state followed, and stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ClientCore.hpp"
#include "ClientCoreApplication.hpp"
#include "actions/LoginFlow.hpp"
#include "lib/EventLoop.hpp"
#include "lib/LocalStorage.hpp"
#include "lib/ManualScheduler.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"
#include "support/AwaitableRunner.hpp"
#include "support/InstanceProcess.hpp"
#include "support/LoopRunner.hpp"
#include "support/TempDirectory.hpp"

namespace nerix {

// Test output names the states.
void PrintTo(ClientApplication::State state, std::ostream* out) {
  *out << ClientApplication::toString(state);
}

namespace {

using State = ClientApplication::State;

// Each test gets its own instance process, data directory, event loop and scheduler; they are
// built in the order listed and destroyed in reverse, so the scheduler and loop go before the data
// directory and the instance.
class ClientApplicationTest : public ::testing::Test {
 protected:
  // Runs real I/O until `done` holds; virtual time stands still, so no request times out.
  void run(const std::function<bool()>& done) { testing::runLoop(loop.context(), scheduler, done); }

  template <typename T>
  T await(boost::asio::awaitable<T> work) {
    // Starts the coroutine on the loop and keeps running the loop until it has finished; the
    // result is read only after that, so the caller always gets a completed value.
    testing::Started<T> started(loop.context(), std::move(work));
    run([&] { return started.done(); });
    return started.get();
  }
  void await(boost::asio::awaitable<void> work) {
    // Wraps the void work in a coroutine that yields true, so the value-returning overload above
    // can drive it; the true is thrown away.
    await([](boost::asio::awaitable<void> inner) -> boost::asio::awaitable<bool> {
      co_await std::move(inner);
      co_return true;
    }(std::move(work)));
  }

  // Signs the seeded user in over the data directory, as an earlier run of a program would have.
  void signIn() {
    // Opens storage over the same directory the application is later given, so what this sign-in
    // leaves there is the stored session the test then starts from.
    auto storage = LocalStorage::open(data.path());
    ClientCore::Options options;
    options.clientOrigin = instance.origin();
    ClientCore core(loop.context(), scheduler, storage, std::move(options));
    await(core.runtimeConfig().connectToEndpoint(instance.origin()));
    ASSERT_EQ(await(core.start()), ClientStartup::Outcome::Ready);
    await(core.loginFlow().passwordLogin("ada@nerix.test", "ada-dev-password"));
    run([&] { return core.initialization().isReady(); });
    // The core is local and is destroyed when this returns; logging out and draining the loop
    // first lets the gateway's closing traffic run while the core still exists.
    core.gateway().logout();
    loop.drain(std::chrono::milliseconds(300));
  }

  ClientCoreApplication::Options options(std::string clientOrigin) {
    ClientCoreApplication::Options result;
    // The same directory signIn used, which is what links a test's earlier sign-in to this
    // application.
    result.dataDirectory = data.path();
    result.clientOrigin = std::move(clientOrigin);
    result.userAgent = "NerixTest/1.0";
    return result;
  }

  testing::InstanceProcess instance;
  testing::TempDirectory data;
  EventLoop loop;
  ManualScheduler scheduler;
};

TEST_F(ClientApplicationTest, AStoredSessionConnectsToReadyAndStopKeepsTheLastStateReported) {
  signIn();
  ClientCoreApplication application(loop.context(), scheduler, options(instance.origin()));
  std::vector<State> heard;
  const auto subscription = application.subscribe([&] { heard.push_back(application.state()); });
  // Before start no notification has come and the state is Loading.
  EXPECT_EQ(application.state(), State::Loading);

  application.start();
  // Only changes are heard: Loading is the starting state, so the record begins at Connecting.
  run([&] { return application.state() == State::Ready; });
  EXPECT_EQ(heard, (std::vector<State>{State::Connecting, State::Ready}));

  // The gateway's goodbye resets the core's state; the application reports no change after it.
  application.stop();
  loop.drain(std::chrono::milliseconds(300));
  // The state stays at Ready and the count stays at two, so the reset that follows stop reaches no
  // subscriber.
  EXPECT_EQ(application.state(), State::Ready);
  EXPECT_EQ(heard.size(), 2u);
  // Nothing starts again after a stop.
  application.start();
  loop.drain(std::chrono::milliseconds(300));
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(ClientApplicationTest, AnUnreachableInstanceIsAConnectionProblemWithItsText) {
  ClientCoreApplication application(loop.context(), scheduler, options("http://127.0.0.1:9"));
  std::vector<State> heard;
  const auto subscription = application.subscribe([&] { heard.push_back(application.state()); });
  application.start();
  // Waits for the first notification only; the check below then shows it was ConnectionProblem
  // alone, with no Connecting before it.
  run([&] { return !heard.empty(); });
  EXPECT_EQ(heard, std::vector<State>{State::ConnectionProblem});
  // toString gives the upper-case name while describe gives the text for the user; the table test
  // below checks both for every state.
  EXPECT_EQ(ClientApplication::toString(application.state()), "CONNECTION_PROBLEM");
  EXPECT_EQ(ClientApplication::describe(application.state()),
            "Unable to connect to Nerix. This may be a temporary network issue or the server may "
            "be under maintenance.");
}

// For Loading, Connecting and Ready the text is the name itself; only ConnectionProblem and Failed
// carry a sentence.
TEST(ClientApplicationState, NamesAndTexts) {
  struct Case {
    State state;
    std::string_view name;
    std::string_view text;
  };
  const std::vector<Case> cases{
      {State::Loading, "LOADING", "LOADING"},
      {State::Connecting, "CONNECTING", "CONNECTING"},
      {State::Ready, "READY", "READY"},
      {State::ConnectionProblem, "CONNECTION_PROBLEM",
       "Unable to connect to Nerix. This may be a temporary network issue or the server may be "
       "under maintenance."},
      {State::Failed, "FAILED",
       "Something went wrong and the app couldn't load. Please try refreshing the page."},
  };
  for (const auto& [state, name, text] : cases) {
    EXPECT_EQ(ClientApplication::toString(state), name);
    EXPECT_EQ(ClientApplication::describe(state), text);
  }
}

#ifndef NDEBUG
TEST(ClientApplicationThreadCheck, ACallFromAnotherThreadThanTheLoopsStopsADebugBuild) {
  // The threadsafe style runs the death test in a fresh run of the test binary, which gtest
  // advises when the dying statement creates a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempDirectory data;
  EventLoop loop;
  ManualScheduler scheduler;
  ClientCoreApplication::Options options;
  options.dataDirectory = data.path();
  options.clientOrigin = "http://127.0.0.1:9";
  ClientCoreApplication application(loop.context(), scheduler, std::move(options));
  // The same call on the thread that built the application passes; only the call from the new
  // thread must abort with the message below.
  EXPECT_EQ(application.state(), State::Loading);
  EXPECT_DEATH(std::thread([&] { static_cast<void>(application.state()); }).join(),
               "called on the wrong thread");
}
#endif

}  // namespace
}  // namespace nerix
