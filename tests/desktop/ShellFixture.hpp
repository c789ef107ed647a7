#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/object.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessPlatform.hpp"
#include "shell/AppConfig.hpp"
#include "shell/Shell.hpp"
#include "shell/SingleInstance.hpp"
#include "shell/TaskPool.hpp"
#include "support/TempDirectory.hpp"

namespace nerix::desktop::testing {

// A shell on the headless platform with its own runtime directory.
class ShellFixture : public ::testing::Test {
 protected:
  static constexpr auto kWait = std::chrono::seconds(10);

  void startShell(std::vector<std::string> arguments = {}) {
    ASSERT_EQ(shell.start(LaunchInfo{std::move(arguments), "/", runtime.path()}),
              Shell::Start::Running);
    platform.loop().runPending();
  }

  HeadlessWindow& window() { return *platform.mainWindow(); }

  // Calls the bridge as the main window's page (at `url` when given) and waits for the answer.
  CallResult call(std::string command, boost::json::object args = {},
                  std::optional<std::string> url = {}) {
    std::optional<CallResult> answer;
    window().call(
        std::move(command), std::move(args), [&](CallResult result) { answer = std::move(result); },
        std::move(url));
    EXPECT_TRUE(platform.loop().runUntil([&] { return answer.has_value(); }, kWait));
    return answer.value_or(CallResult::rejected("no answer"));
  }

  // Subscribes the page's callback `handler` to `event`; returns the listener id.
  std::uint64_t listen(const std::string& event, std::uint64_t handler) {
    const auto result =
        call("plugin:event|listen",
             {{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", handler}});
    EXPECT_TRUE(result.ok);
    return result.value.to_number<std::uint64_t>();
  }

  // The payloads delivered to the page for `event`, in order.
  std::vector<boost::json::value> delivered(const std::string& event) {
    platform.loop().runPending();
    std::vector<boost::json::value> payloads;
    for (const auto& [handler, message] : window().delivered()) {
      if (message.at("event").as_string() == event) payloads.push_back(message.at("payload"));
    }
    return payloads;
  }

  nerix::testing::TempDirectory runtime;
  HeadlessPlatform platform;
  TaskPool pool;
  AppConfig config = AppConfig::make("https://nerix.app", "");
  Shell shell{config, platform, pool};
};

}  // namespace nerix::desktop::testing
