// The client core's host between two threads, with a double of the client application: the
// application lives on the core's thread, the pages hear its state on the shell's, and the shell's
// thread (the test's) only posts to the core.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ClientApplication.hpp"
#include "lib/ThreadChecker.hpp"
#include "shell/CoreHost.hpp"
#include "shell/CoreStatePublisher.hpp"
#include "shell/EventBus.hpp"

namespace nerix::desktop::testing {
namespace {

using State = ClientApplication::State;
using namespace std::chrono_literals;

constexpr auto kWait = 10s;

// The shell's loop, run by the test's thread: the thread that makes the host.
class ShellLoop {
 public:
  CoreHost::PostToShell poster() {
    return [this](std::function<void()> work) { boost::asio::post(context_, std::move(work)); };
  }

  // Runs the loop's work until `done` holds; false when that takes longer than kWait.
  bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      context_.run_one_until(deadline);
    }
    return true;
  }
  // Runs the work that is ready now.
  void runPending() { context_.poll(); }

 private:
  boost::asio::io_context context_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_ =
      boost::asio::make_work_guard(context_);
};

// A page listening to the core's state: messages reach it on the shell's loop, as a window's do.
class Page : public CallbackTarget {
 public:
  explicit Page(CoreHost::PostToShell post) : post_(std::move(post)) {}

  std::string owner() const override { return "page:main"; }
  void deliver(std::uint64_t, boost::json::object message) override {
    post_([this, message = std::move(message)] {
      offShellThread += shellThread.isCurrent() ? 0 : 1;
      heard.push_back(message.at("payload").as_object());
    });
  }

  std::vector<std::string> states() const {
    std::vector<std::string> result;
    for (const auto& payload : heard) result.emplace_back(payload.at("state").as_string());
    return result;
  }
  std::string last() const { return heard.empty() ? "" : states().back(); }

  // Read and written on the shell's thread only.
  std::vector<boost::json::object> heard;
  int offShellThread = 0;

 private:
  CoreHost::PostToShell post_;
  ThreadChecker shellThread;
};

// What happened to the application double, in order. Written on the core's thread; the test
// reads it once the core's thread has ended.
struct Calls {
  std::vector<std::string> names;
  int offCoreThread = 0;
};

// A client application whose state the test changes; it records its calls and the thread they
// came on.
class FakeApplication : public ClientApplication {
 public:
  FakeApplication(boost::asio::io_context& context, Calls& calls)
      : context_(context), calls_(calls) {
    record("opened");
  }
  ~FakeApplication() override { record("destroyed"); }

  void start() override { record("start"); }
  void stop() override { record("stop"); }
  State state() const override {
    check();
    return state_;
  }
  ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) override {
    check();
    return changes_.subscribe(std::move(listener));
  }

  void setViewListener(ViewListener listener) override {
    record("views");
    views_ = std::move(listener);
  }
  // Answers on the core's loop with the action's name; "fail" fails. Each action publishes two
  // view updates in one turn of the loop.
  void runAction(std::string action, boost::json::value args,
                 std::function<void(ActionOutcome)> done) override {
    record("action " + action);
    views_(boost::json::object{{"view", "a"}, {"args", args}});
    views_(boost::json::object{{"view", "b"}});
    boost::asio::post(context_, [this, action, done = std::move(done)] {
      check();
      done(action == "fail" ? ActionOutcome{false, nullptr, "it failed"}
                            : ActionOutcome{true, boost::json::value(action), {}});
    });
  }

  // Any thread: the state changes on the core's loop.
  void change(State next) {
    boost::asio::post(context_, [this, next] {
      check();
      state_ = next;
      changes_.notifyChanged();
    });
  }

 private:
  void check() const { calls_.offCoreThread += thread_.isCurrent() ? 0 : 1; }
  void record(std::string name) {
    check();
    calls_.names.push_back(std::move(name));
  }

  boost::asio::io_context& context_;
  Calls& calls_;
  ThreadChecker thread_;
  ChangeNotifier changes_;
  State state_ = State::Loading;
  ViewListener views_;
};

class CoreHostThreads : public ::testing::Test {
 protected:
  void SetUp() override { events.listen(std::string(CoreStatePublisher::STATE_EVENT), page, 1); }

  CoreHost::Options options() {
    CoreHost::Options result;
    result.open = [this](boost::asio::io_context& context,
                         Scheduler&) -> std::unique_ptr<ClientApplication> {
      coreThread = std::this_thread::get_id();
      auto application = std::make_unique<FakeApplication>(context, calls);
      if (openCount++ == 0) opened.set_value(application.get());
      return application;
    };
    result.trace = [this](const std::string& line) {
      const std::lock_guard lock(traceMutex);
      traces.push_back(line);
    };
    return result;
  }

  FakeApplication& waitForApplication() {
    auto future = opened.get_future();
    if (future.wait_for(kWait) != std::future_status::ready) {
      throw std::runtime_error("the application was never opened");
    }
    return *future.get();
  }

  std::vector<std::string> traced() {
    const std::lock_guard lock(traceMutex);
    return traces;
  }

  ShellLoop shell;
  EventBus events;
  std::shared_ptr<Page> page = std::make_shared<Page>(shell.poster());
  Calls calls;
  std::promise<FakeApplication*> opened;
  // Written on the core's thread; read after the thread ended.
  int openCount = 0;
  // Written on the core's thread when it opens the application; read after the thread ended.
  std::thread::id coreThread;
  std::mutex traceMutex;
  std::vector<std::string> traces;
};

TEST_F(CoreHostThreads, TheApplicationLivesOnTheCoresThreadAndThePagesHearEveryStateInOrder) {
  CoreHost host(events, shell.poster(), options());
  auto& application = waitForApplication();
  application.change(State::Connecting);
  application.change(State::Ready);
  ASSERT_TRUE(shell.runUntil([&] { return page->last() == "READY"; })) << page->last();
  EXPECT_EQ(page->states(), (std::vector<std::string>{"CONNECTING", "READY"}));
  EXPECT_EQ(page->heard.back().at("text").as_string(), "READY");
  EXPECT_EQ(host.state().state, "READY");

  host.stop();
  EXPECT_EQ(calls.names,
            (std::vector<std::string>{"opened", "views", "start", "stop", "destroyed"}));
  EXPECT_EQ(calls.offCoreThread, 0);
  EXPECT_NE(coreThread, std::this_thread::get_id());
  EXPECT_EQ(page->offShellThread, 0);
  EXPECT_EQ(traced(),
            (std::vector<std::string>{"core started", "core state CONNECTING", "core state READY",
                                      "core stopping", "core stopped"}));
  // Stopping did not change what the pages show.
  EXPECT_EQ(host.state().state, "READY");
}

TEST_F(CoreHostThreads, RequestsOfThePagesAreAnsweredOnTheShellsThreadWhileTheStateChanges) {
  CoreHost host(events, shell.poster(), options());
  auto& application = waitForApplication();
  // The core changes its state while pages keep asking for it and the shell reads it: every
  // answer is a state the core had, and the last one the pages hear is the core's last.
  constexpr int kRounds = 200;
  std::vector<std::string> read;
  for (int round = 0; round < kRounds; ++round) {
    application.change(round % 2 == 0 ? State::Connecting : State::Ready);
    events.emit(CoreStatePublisher::REQUEST_EVENT, nullptr);
    read.push_back(host.state().state);
    shell.runPending();
  }
  application.change(State::ConnectionProblem);
  ASSERT_TRUE(shell.runUntil([&] { return page->last() == "CONNECTION_PROBLEM"; }));
  EXPECT_EQ(page->heard.back().at("text").as_string(), ClientApplication::CONNECTION_PROBLEM_TEXT);
  const auto heard = page->states();
  read.insert(read.end(), heard.begin(), heard.end());
  for (const auto& state : read) {
    EXPECT_TRUE(state == "LOADING" || state == "CONNECTING" || state == "READY" ||
                state == "CONNECTION_PROBLEM")
        << state;
  }
  // One more request, answered with the state of the moment.
  const auto before = page->heard.size();
  events.emit(CoreStatePublisher::REQUEST_EVENT, nullptr);
  ASSERT_TRUE(shell.runUntil([&] { return page->heard.size() == before + 1; }));
  EXPECT_EQ(page->last(), "CONNECTION_PROBLEM");

  host.stop();
  EXPECT_EQ(calls.offCoreThread, 0);
  EXPECT_EQ(page->offShellThread, 0);
}

TEST_F(CoreHostThreads, AnApplicationThatCannotBeOpenedIsReportedAsFailed) {
  auto failing = options();
  failing.open = [](boost::asio::io_context&, Scheduler&) -> std::unique_ptr<ClientApplication> {
    throw std::runtime_error("the data directory cannot be opened");
  };
  CoreHost host(events, shell.poster(), std::move(failing));
  ASSERT_TRUE(shell.runUntil([&] { return page->last() == "FAILED"; }));
  EXPECT_EQ(page->heard.back().at("text").as_string(), ClientApplication::FAILED_TEXT);
  host.stop();
  EXPECT_EQ(traced(),
            (std::vector<std::string>{"core state FAILED", "core stopping", "core stopped"}));
}

TEST_F(CoreHostThreads, AfterTheHostIsGoneRequestsAreNoLongerAnswered) {
  {
    CoreHost host(events, shell.poster(), options());
    waitForApplication().change(State::Ready);
    ASSERT_TRUE(shell.runUntil([&] { return page->last() == "READY"; }));
  }
  shell.runPending();
  const auto before = page->heard.size();
  EXPECT_EQ(events.listenerCount(CoreStatePublisher::REQUEST_EVENT), 0u);
  events.emit(CoreStatePublisher::REQUEST_EVENT, nullptr);
  shell.runPending();
  EXPECT_EQ(page->heard.size(), before);
}

TEST_F(CoreHostThreads, ActionsAreAnsweredOnTheShellsThreadAndTheirViewsTravelAsOneEvent) {
  const auto views = std::make_shared<Page>(shell.poster());
  events.listen(std::string(CoreHost::VIEW_EVENT), views, 2);
  CoreHost host(events, shell.poster(), options());
  waitForApplication();
  std::vector<ClientApplication::ActionOutcome> outcomes;
  int offShellThread = 0;
  ThreadChecker shellThread;
  const auto answer = [&](ClientApplication::ActionOutcome outcome) {
    offShellThread += shellThread.isCurrent() ? 0 : 1;
    outcomes.push_back(std::move(outcome));
  };
  host.runAction("navigate", boost::json::object{{"path", "/x"}}, answer);
  host.runAction("fail", nullptr, answer);
  const auto updates = [&] {
    std::vector<boost::json::value> all;
    for (const auto& payload : views->heard) {
      const auto& batch = payload.at("updates").as_array();
      // One action's updates are never split over two events.
      EXPECT_EQ(batch.size() % 2, 0u);
      all.insert(all.end(), batch.begin(), batch.end());
    }
    return all;
  };
  ASSERT_TRUE(shell.runUntil([&] { return outcomes.size() == 2 && updates().size() == 4; }));
  EXPECT_LT(views->heard.size(), 4u);
  EXPECT_TRUE(outcomes[0].ok);
  EXPECT_EQ(outcomes[0].result, "navigate");
  EXPECT_FALSE(outcomes[1].ok);
  EXPECT_EQ(outcomes[1].error, "it failed");
  const auto all = updates();
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].at("view"), i % 2 == 0 ? "a" : "b");
  }
  EXPECT_EQ(all[0].at("args").at("path"), "/x");

  // "Try again" reopens the application, as a reload of the window would.
  host.runAction(std::string(CoreHost::RETRY_ACTION), nullptr, answer);
  ASSERT_TRUE(shell.runUntil([&] { return outcomes.size() == 3; }));
  EXPECT_TRUE(outcomes[2].ok);
  host.stop();
  // Once stopped, actions are refused at once.
  host.runAction("navigate", nullptr, answer);
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[3].error, "The client has stopped");
  EXPECT_EQ(offShellThread, 0);
  EXPECT_EQ(calls.offCoreThread, 0);
  EXPECT_EQ(openCount, 2);
  EXPECT_EQ(calls.names, (std::vector<std::string>{"opened", "views", "start", "action navigate",
                                                   "action fail", "destroyed", "opened", "views",
                                                   "start", "stop", "destroyed"}));
}

}  // namespace
}  // namespace nerix::desktop::testing
