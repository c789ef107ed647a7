#pragma once

// A signed-in client core against a real local instance on virtual time, its lounge's general
// channel open: what the write path's tests share.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/parse.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClientCore.hpp"
#include "actions/LoginFlow.hpp"
#include "actions/MessageActionCreators.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ChannelMessages.hpp"
#include "lib/ManualScheduler.hpp"
#include "stores/DialogStore.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/NavigationStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "support/InstanceProcess.hpp"
#include "support/LoopRunner.hpp"
#include "tools/nerix_instance/TestHttpClient.hpp"

namespace nerix::testing {

namespace json = boost::json;
using Actions = MessageActionCreators;

inline const Snowflake LOUNGE(1224327403929600000ULL);
inline const Snowflake GENERAL(1224327907246080000ULL);
inline const Snowflake RANDOM(1224328158904320000ULL);
inline const std::string MESSAGES_PATH = "/api/v1/channels/*/messages";

class MessageWriteTest : public ::testing::Test {
 protected:
  MessageWriteTest() {
    ClientCore::Options options;
    options.clientOrigin = instance.origin();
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
    return testing::awaitOnLoop(context, scheduler, std::move(work));
  }
  void run(const std::function<bool()>& done) { testing::runLoop(context, scheduler, done); }
  // Starts a send without waiting for it; its outcome lands in `result`.
  void startSend(Snowflake channel, std::string content,
                 std::optional<std::optional<json::value>>& result) {
    boost::asio::co_spawn(
        context,
        [](Actions& actions, Snowflake channelId, std::string text,
           std::optional<std::optional<json::value>>& out) -> boost::asio::awaitable<void> {
          out = co_await actions.sendMessage(channelId, std::move(text));
        }(core->messageActions(), channel, std::move(content), result),
        boost::asio::detached);
  }
  void addFault(const std::string& fault) {
    ASSERT_EQ(control.postJson("/_control/faults", fault).status, 200u);
  }
  // The POSTs of messages the instance saw so far, and which fault answered each.
  std::vector<std::string> messagePosts() {
    std::vector<std::string> out;
    const auto log = control.get("/_control/requests").json();
    for (const auto& entry : log.at("requests").as_array()) {
      const auto target = std::string(entry.at("target").as_string());
      if (entry.at("method") != "POST" || !target.ends_with("/messages")) continue;
      out.push_back(entry.at("fault_id").is_null() ? "sent" : "fault");
    }
    return out;
  }
  // The newest contents of a channel, oldest first, as another client reads them.
  std::vector<std::string> channelContents(Snowflake channel, int limit) {
    const auto page = control
                          .get("/api/v1/channels/" + channel.toString() +
                                   "/messages?limit=" + std::to_string(limit),
                               "nerix-dev-session-grace")
                          .json();
    std::vector<std::string> out;
    for (const auto& message : page.as_array()) {
      out.insert(out.begin(), std::string(message.at("content").as_string()));
    }
    return out;
  }
  MessageRecordPtr shownWithContent(const std::string& content) {
    const auto window = core->messages().getCachedMessages(GENERAL);
    if (!window) return nullptr;
    for (const auto& message : window->toArray()) {
      if (message->content() == content) return message;
    }
    return nullptr;
  }
  std::vector<std::string> dialogTitles() {
    std::vector<std::string> out;
    for (const auto& dialog : core->dialogs().dialogs()) out.push_back(dialog.title);
    return out;
  }

  testing::InstanceProcess instance;
  instance::test::TestHttpClient control{instance.port()};
  boost::asio::io_context context;
  ManualScheduler scheduler{1'700'000'000'000};
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  std::unique_ptr<ClientCore> core;
};

}  // namespace nerix::testing
