/*
 * Tests how Versioning activates the newest background worker, using a fake registration whose
 * flags decide whether each awaited step (install, activation, controller change) finishes at once
 * or hangs on a timer that never fires. The fixture's activate() runs activateLatestWorker as a
 * coroutine on the io_context and drives it to completion with the manual scheduler. Afterwards
 * each test checks the update count, the messages posted to the waiting worker, how much virtual
 * time passed and which timeout warnings were logged.
 */
#include <gtest/gtest.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "korvel_app/updater/FakeShellUpdater.hpp"
#include "lib/ManualScheduler.hpp"
#include "stores/Versioning.hpp"
#include "support/AwaitableRunner.hpp"
#include "support/LogCapture.hpp"

namespace nerix {
namespace {

// A registration whose workers install, activate and take control only when the test says so.
class FakeRegistration final : public BackgroundWorkerRegistration {
 public:
  explicit FakeRegistration(boost::asio::io_context& io) : io_(io) {}

  // Counts calls so a test can check that one activation triggers exactly one registration update.
  boost::asio::awaitable<void> update() override {
    ++updates;
    co_return;
  }
  bool hasWaitingWorker() const override { return waiting; }
  bool hasInstallingWorker() const override { return installing; }
  // When installs is false this suspends forever, so only Versioning's own timeout can end the
  // wait; otherwise it marks the worker as waiting, which later hasWaitingWorker calls report.
  boost::asio::awaitable<void> installingWorkerInstalled() override {
    if (!installs) co_await never();
    waiting = true;
  }
  void postToWaitingWorker(const boost::json::object& message) override {
    posted.push_back(message);
  }
  boost::asio::awaitable<void> waitingWorkerActivated() override {
    if (!activates) co_await never();
  }
  boost::asio::awaitable<void> controllerChanged() override {
    if (!controllerChanges) co_await never();
  }

  int updates = 0;
  bool waiting = false;
  bool installing = false;
  bool installs = true;
  bool activates = true;
  bool controllerChanges = true;
  std::vector<boost::json::object> posted;

 private:
  // A timer set to time_point::max never expires by itself, and redirect_error lets a cancelled
  // wait complete without throwing.
  boost::asio::awaitable<void> never() {
    boost::asio::steady_timer timer(io_, boost::asio::steady_timer::time_point::max());
    boost::system::error_code ignored;
    co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
  }
  // The registration borrows the context, so it must not outlive io; the fixture declares io
  // first, which means it is destroyed after the registration.
  boost::asio::io_context& io_;
};

class VersioningTest : public ::testing::Test {
 protected:
  // Runs activation to its end, letting virtual time jump over the waits.
  void activate() {
    // The coroutine returns true only so that Started has a value to hold and get() has something
    // to return.
    testing::Started<bool> run(io, [](Versioning& v) -> boost::asio::awaitable<bool> {
      co_await v.activateLatestWorker();
      co_return true;
    }(versioning));
    testing::runUntil(io, &scheduler, [&] { return run.done(); });
    run.get();
  }

  testing::LogCapture logs;
  boost::asio::io_context io;
  ManualScheduler scheduler;
  HttpTransport transport{io, {}};
  HttpClient http{scheduler, transport};
  // Members initialise in declaration order, and that order follows their dependencies: http needs
  // scheduler and transport, store needs http, and versioning needs store and registration.
  UpdaterStore store{io.get_executor(), scheduler, http, nullptr, {}, nullptr};
  std::shared_ptr<FakeRegistration> registration = std::make_shared<FakeRegistration>(io);
  Versioning versioning{store, scheduler, registration};
};

// The worker is already waiting and the activation and controller-change awaits finish at once, so
// no timer runs and the scheduler clock does not move.
TEST_F(VersioningTest, TheWaitingWorkerIsToldToSkipWaiting) {
  registration->waiting = true;
  const auto start = scheduler.nowMs();
  activate();
  EXPECT_EQ(registration->updates, 1);
  ASSERT_EQ(registration->posted.size(), 1u);
  EXPECT_EQ(registration->posted[0], (boost::json::object{{"type", "SKIP_WAITING"}}));
  EXPECT_EQ(scheduler.nowMs(), start);
  EXPECT_EQ(logs.countContaining("Timed out"), 0u);
}

// installingWorkerInstalled sets waiting once it completes, so the SKIP_WAITING message is posted
// after the install.
TEST_F(VersioningTest, AnInstallingWorkerIsToldOnceInstalled) {
  registration->installing = true;
  activate();
  EXPECT_EQ(registration->posted.size(), 1u);
  // One that never installs gets nothing, after 4000 ms and a warning.
  registration->waiting = false;
  registration->installs = false;
  registration->posted.clear();
  const auto start = scheduler.nowMs();
  activate();
  EXPECT_TRUE(registration->posted.empty());
  // Only the install wait elapses: it times out after exactly one WORKER_WAIT_MS, and nothing is
  // posted afterwards.
  EXPECT_EQ(scheduler.nowMs() - start, Versioning::WORKER_WAIT_MS);
  EXPECT_EQ(logs.countContaining("Timed out waiting for the worker to install"), 1u);
}

// The two hanging waits time out one after the other, so the virtual time adds up to 2 × 4000 =
// 8000 ms, with one warning for each wait.
TEST_F(VersioningTest, EachWaitEndsAfterFourSecondsWithAWarning) {
  registration->waiting = true;
  registration->activates = false;
  registration->controllerChanges = false;
  const auto start = scheduler.nowMs();
  activate();
  EXPECT_EQ(registration->posted.size(), 1u);
  EXPECT_EQ(scheduler.nowMs() - start, 2 * Versioning::WORKER_WAIT_MS);
  EXPECT_EQ(logs.countContaining("Timed out waiting for the worker to activate"), 1u);
  EXPECT_EQ(logs.countContaining("Timed out waiting for the controller to change"), 1u);
}

// With a null registration, activation has no effect and checkForUpdates(true) reports that no
// update was found; no scheduler is given because no timed wait is expected.
TEST_F(VersioningTest, WithoutARegistrationNothingHappensAndChecksAnswerTheClientUpdate) {
  Versioning none(store, scheduler, nullptr);
  testing::Started<bool> run(io, [](Versioning& v) -> boost::asio::awaitable<bool> {
    co_await v.activateLatestWorker();
    const auto result = co_await v.checkForUpdates(true);
    co_return result.updateFound;
  }(none));
  testing::runUntil(io, nullptr, [&] { return run.done(); });
  EXPECT_FALSE(run.get());
}

}  // namespace
}  // namespace nerix
