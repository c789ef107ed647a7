// The client core inside the shell: it starts with the shell, reports its state to the page and
// stops with the shell, in process and in the headless program.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ClientApplication.hpp"
#include "ShellFixture.hpp"
#include "ShellProcess.hpp"
#include "shell/StartClientCore.hpp"
#include "support/InstanceProcess.hpp"
#include "support/RunProcess.hpp"
#include "support/TempDirectory.hpp"

namespace nerix::desktop::testing {
namespace {

using nerix::testing::InstanceProcess;
using nerix::testing::TempDirectory;

// Signs the seeded user in with nerix-cli, keeping its data in `dataDirectory`.
void logInWithCli(const InstanceProcess& instance, const std::filesystem::path& dataDirectory) {
  const auto cli = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {NERIX_CLI_PATH, "--data-dir", dataDirectory.string()});
    return nerix::testing::runProcess(args);
  };
  const auto discovered = cli({"discover", instance.origin()});
  ASSERT_EQ(discovered.exitCode, 0) << discovered.err;
  const auto login = cli({"login", "--email", "ada@nerix.test", "--password", "ada-dev-password"});
  ASSERT_EQ(login.exitCode, 0) << login.err;
}

struct StartCase {
  const char* name;
  bool reachable;                   // the instance answers discovery
  bool loggedIn;                    // a session is stored
  std::vector<std::string> states;  // what the page hears, in order
  std::string text;                 // the text it shows at the end

  friend void PrintTo(const StartCase& testCase, std::ostream* out) { *out << testCase.name; }
};

class CoreHostTest : public ShellFixture, public ::testing::WithParamInterface<StartCase> {
 protected:
  // The {"state", "text"} payloads the page heard so far (without running the loop).
  std::vector<boost::json::object> heard() {
    std::vector<boost::json::object> payloads;
    for (const auto& [handler, message] : platform.mainWindow()->delivered()) {
      if (message.at("event").as_string() == "desktop:core-state") {
        payloads.push_back(message.at("payload").as_object());
      }
    }
    return payloads;
  }
  std::vector<std::string> heardStates() {
    std::vector<std::string> states;
    for (const auto& payload : heard()) states.emplace_back(payload.at("state").as_string());
    return states;
  }

  ClientCoreOptions options(const std::string& clientOrigin) {
    ClientCoreOptions result;
    result.dataDirectory = data.path();
    result.clientOrigin = clientOrigin;
    result.trace = [this](const std::string& line) {
      const std::lock_guard lock(traceMutex);
      traces.push_back(line);
    };
    return result;
  }

  std::vector<std::string> traced() {
    const std::lock_guard lock(traceMutex);
    return traces;
  }

  TempDirectory data;
  std::mutex traceMutex;
  std::vector<std::string> traces;
};

TEST_P(CoreHostTest, StartsWithTheShellReportsItsStateToThePageAndStopsWithIt) {
  const auto& param = GetParam();
  InstanceProcess instance;
  if (param.loggedIn) logInWithCli(instance, data.path());
  startShell();
  listen("desktop:core-state", 7);

  auto core =
      startClientCore(shell, options(param.reachable ? instance.origin() : "http://127.0.0.1:9"));
  // A page that subscribes after the core started asks for the current state.
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "desktop:core-state-request"}}).ok);
  ASSERT_TRUE(platform.loop().runUntil(
      [&] {
        const auto states = heardStates();
        return !states.empty() && states.back() == param.states.back();
      },
      kWait))
      << "last heard: " << (heardStates().empty() ? "nothing" : heardStates().back());

  // The request is answered with the state of the moment; every change follows in order.
  auto states = heardStates();
  states.erase(std::unique(states.begin(), states.end()), states.end());
  if (states.front() == "LOADING" && param.states.front() != "LOADING")
    states.erase(states.begin());
  EXPECT_EQ(states, param.states);
  EXPECT_EQ(heard().back().at("text").as_string(), param.text);
  EXPECT_EQ(core->state().state, param.states.back());

  core->stop();
  const auto lines = traced();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "core started");
  EXPECT_EQ(lines.back(), "core stopped");
  core.reset();
  platform.loop().runPending();
  // Stopping did not change what the page shows, and its request is no longer answered by a core
  // that is gone.
  const auto before = heard().size();
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "desktop:core-state-request"}}).ok);
  platform.loop().runPending();
  EXPECT_EQ(heard().size(), before);
  EXPECT_EQ(heardStates().back(), param.states.back());
}

INSTANTIATE_TEST_SUITE_P(
    Starts, CoreHostTest,
    ::testing::Values(StartCase{"NoStoredSession", true, false, {"LOADING"}, "LOADING"},
                      StartCase{"UnreachableInstance",
                                false,
                                false,
                                {"CONNECTION_PROBLEM"},
                                std::string(ClientApplication::describe(
                                    ClientApplication::State::ConnectionProblem))},
                      StartCase{"StoredSession", true, true, {"CONNECTING", "READY"}, "READY"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CoreHostProcess, TheProgramRunsAStoredSessionToReadyAndStopsTheCoreOnSigterm) {
  TempDirectory runtime;
  const auto dataHome = runtime.path() / "data";
  InstanceProcess instance;
  logInWithCli(instance, dataHome / "nerix");

  ShellProcess shell(runtime.path().string(), {}, {{"XDG_DATA_HOME", dataHome.string()}});
  ASSERT_TRUE(shell.waitForLine("nerix: core state READY", std::chrono::seconds(30)));
  EXPECT_EQ(shell.terminate(), 0);
  ASSERT_TRUE(shell.waitForLine("nerix: core stopped", std::chrono::seconds(10)));
  const auto& lines = shell.lines();
  const auto position = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  // The core starts after the shell's set-up and stops once the loop has ended.
  EXPECT_LT(position("nerix: window created"), position("nerix: core started"));
  EXPECT_LT(position("nerix: core started"), position("nerix: core state CONNECTING"));
  EXPECT_LT(position("nerix: core stopping"), position("nerix: core stopped"));
}

}  // namespace
}  // namespace nerix::desktop::testing
