// Listening to the shell's events across threads: the shell's side of the bridge runs on a thread
// of its own, the subscriber on the core's.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/EventLoop.hpp"
#include "lib/NativeBridge.hpp"
#include "utils/ShellEventSubscription.hpp"

namespace nerix {
namespace {

constexpr auto kWait = std::chrono::seconds(10);

// Runs `work` on `loop`'s thread and returns its result once it ran.
template <typename Work>
auto runOn(EventLoop& loop, Work work) {
  using Result = decltype(work());
  auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
  auto result = task->get_future();
  loop.post([task] { (*task)(); });
  if (result.wait_for(kWait) != std::future_status::ready) {
    throw std::runtime_error("the loop did not run the work in time");
  }
  return result.get();
}

// The shell's side of the bridge on the shell's thread: "plugin:event|listen" and
// "plugin:event|unlisten" are answered there, and events are emitted there to the callbacks.
class ThreadedBridge : public NativeBridge {
 public:
  explicit ThreadedBridge(EventLoop& shell) : shell_(shell) {}

  void invoke(std::string command, boost::json::object args, Reply reply) override {
    shell_.post(
        [this, command = std::move(command), args = std::move(args), reply = std::move(reply)] {
          if (command == "plugin:event|listen") {
            const auto id = nextListener_++;
            listeners_[id] = Listener{std::string(args.at("event").as_string()),
                                      args.at("handler").to_number<std::uint64_t>()};
            reply(true, id);
          } else if (command == "plugin:event|unlisten") {
            listeners_.erase(args.at("eventId").to_number<std::uint64_t>());
            reply(true, nullptr);
          } else {
            reply(false, "unknown command");
          }
        });
  }

  std::uint64_t transformCallback(Callback callback) override {
    const std::lock_guard lock(mutex_);
    const auto id = nextCallback_++;
    callbacks_[id] = std::move(callback);
    return id;
  }

  void unregisterCallback(std::uint64_t id) override {
    const std::lock_guard lock(mutex_);
    callbacks_.erase(id);
  }

  boost::json::object osFacts() const override { return {}; }

  // On the shell's thread: delivers `payload` to every listener of `event`.
  void emit(const std::string& event, const boost::json::value& payload) {
    for (const auto& [id, listener] : listeners_) {
      if (listener.event != event) continue;
      Callback callback;
      {
        const std::lock_guard lock(mutex_);
        const auto it = callbacks_.find(listener.handler);
        if (it == callbacks_.end()) continue;
        callback = it->second;
      }
      callback(boost::json::object{{"event", event}, {"id", id}, {"payload", payload}});
    }
  }

  // On the shell's thread.
  std::size_t listenerCount() const { return listeners_.size(); }

 private:
  struct Listener {
    std::string event;
    std::uint64_t handler;
  };

  EventLoop& shell_;
  // On the shell's thread only.
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t nextListener_ = 1;
  // Callbacks are registered on the subscriber's thread and called on the shell's.
  std::mutex mutex_;
  std::map<std::uint64_t, Callback> callbacks_;
  std::uint64_t nextCallback_ = 1;
};

class ShellEventSubscriptionThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.start();
    core.start();
  }
  void TearDown() override {
    core.stop();
    shell.stop();
  }

  // On the core's thread: listens to `event`, recording each payload and whether it came there.
  std::function<void()> subscribe(const std::string& event) {
    return subscribeToShellEvent(bridge, core.context().get_executor(), event,
                                 [this](boost::json::value payload) {
                                   offCoreThread += core.isLoopThread() ? 0 : 1;
                                   handled.push_back(payload.to_number<int>());
                                 });
  }

  EventLoop shell;
  EventLoop core;
  std::shared_ptr<ThreadedBridge> bridge = std::make_shared<ThreadedBridge>(shell);
  // On the core's thread only.
  std::vector<int> handled;
  int offCoreThread = 0;
};

TEST_F(ShellEventSubscriptionThreads, TheHandlerGetsEveryEventInOrderOnTheSubscribersThread) {
  const auto dispose = runOn(core, [&] { return subscribe("custom"); });
  // The listen call reached the shell before this, and its answer the core before the events.
  runOn(shell, [&] {
    for (int i = 0; i < 100; ++i) bridge->emit("custom", i);
    bridge->emit("other", -1);
  });
  // Each delivery was posted to the core before this.
  const auto seen = runOn(core, [&] { return handled; });
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(seen, expected);

  runOn(core, [&] { dispose(); });
  EXPECT_EQ(runOn(shell, [&] { return bridge->listenerCount(); }), 0u);
  runOn(shell, [&] { bridge->emit("custom", 100); });
  EXPECT_EQ(runOn(core, [&] { return handled.size(); }), 100u);
  EXPECT_EQ(runOn(core, [&] { return offCoreThread; }), 0);
}

TEST_F(ShellEventSubscriptionThreads,
       ASubscriptionEndedBeforeItsListenIsAnsweredIsRemovedUncalled) {
  runOn(core, [&] {
    const auto dispose = subscribe("custom");
    dispose();  // the listen call is still on its way to the shell
  });
  // The shell registers the listener and emits to it before it hears of the end.
  runOn(shell, [&] { bridge->emit("custom", 1); });
  // The answer (and with it the unlisten call) and the delivery reached the core before this.
  EXPECT_TRUE(runOn(core, [&] { return handled.empty(); }));
  EXPECT_EQ(runOn(shell, [&] { return bridge->listenerCount(); }), 0u);
}

TEST_F(ShellEventSubscriptionThreads, SubscriptionsComeAndGoWhileTheShellEmits) {
  std::vector<std::function<void()>> subscriptions;  // on the core's thread
  for (int round = 0; round < 100; ++round) {
    core.post([&] {
      subscriptions.push_back(subscribe("custom"));
      if (subscriptions.size() > 3) {
        subscriptions.front()();
        subscriptions.erase(subscriptions.begin());
      }
    });
    shell.post([&, round] { bridge->emit("custom", round); });
  }
  // Every listen call reached the shell, was answered there, and the answers reached the core
  // before the last subscriptions end.
  runOn(core, [] {});
  runOn(shell, [] {});
  runOn(core, [&] {
    for (const auto& dispose : subscriptions) dispose();
  });
  EXPECT_EQ(runOn(shell, [&] { return bridge->listenerCount(); }), 0u);
  EXPECT_EQ(runOn(core, [&] { return offCoreThread; }), 0);
}

}  // namespace
}  // namespace nerix
