/*
 * Tests BackgroundUpdateCheck against a local UpdateServer that offers version 1.3.0 to a program
 * at 1.0.5. PostedWork stands in for the task pool: it collects posted work under a mutex so the
 * test decides when that work runs, and the fixture records every emitted event. The first test
 * checks that start posts only once, that nothing is emitted before the posted work runs, and that
 * running it announces the update once. The second checks that cancel ends a pending wait and that
 * queued work does nothing after cancel or after the check object is destroyed.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "desktop_updater/MinisignTool.hpp"
#include "desktop_updater/UpdateServer.hpp"
#include "updater/BackgroundUpdateCheck.hpp"
#include "updater/LinuxInstaller.hpp"

namespace nerix::updater {
namespace {

using testing::MinisignTool;
using testing::UpdateServer;

// Stands for the task pool: keeps what is posted until the test runs it.
struct PostedWork {
  // The returned function captures this, so the PostedWork must outlive every use of it.
  // notify_all wakes a waitFor that is blocked on the queue size.
  BackgroundUpdateCheck::Post post() {
    return [this](std::function<void()> work) {
      const std::lock_guard lock(mutex);
      queue.push_back(std::move(work));
      posted.notify_all();
    };
  }
  // Waits at most ten seconds for at least count items and returns false on timeout, so an
  // ASSERT_TRUE fails instead of hanging the test.
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return posted.wait_for(lock, std::chrono::seconds(10),
                           [this, count] { return queue.size() >= count; });
  }
  std::mutex mutex;
  std::condition_variable posted;
  std::vector<std::function<void()>> queue;
};

class BackgroundUpdateCheckTest : public ::testing::Test {
 protected:
  // The installer is given a path that does not exist; no test here installs anything.
  std::shared_ptr<UpdateService> service(const UpdateServer& server) {
    auto settings = platformUpdaterSettings({server.endpoint()}, key.publicKeySetting(), "1.0.5");
    return std::make_shared<UpdateService>(std::make_shared<const Updater>(settings),
                                           std::make_shared<LinuxInstaller>("/nonexistent"));
  }
  UpdateService::Emit emitter() {
    return [this](const std::string& event, const boost::json::value& payload) {
      emitted.emplace_back(event, payload);
    };
  }

  MinisignTool key;
  std::vector<std::pair<std::string, boost::json::value>> emitted;
};

TEST_F(BackgroundUpdateCheckTest, AfterTheDelayTheCheckRunsOnThePoolAndAnnouncesOnce) {
  // The release is signed with the fixture's key, so the service accepts it. A zero delay lets the
  // waiting thread post at once.
  const UpdateServer::Release release{"1.3.0", "package", key.sign("package"), ""};
  const UpdateServer server(&release);
  const auto check = std::make_shared<BackgroundUpdateCheck>(service(server), emitter(),
                                                             std::chrono::milliseconds(0));
  PostedWork pool;
  check->start(pool.post());
  check->start(pool.post());  // started once
  ASSERT_TRUE(pool.waitFor(1));
  EXPECT_TRUE(emitted.empty());  // nothing checked before the pool runs it
  // The work runs on the test thread, so emitted can be read afterwards without a lock.
  for (const auto& work : pool.queue) work();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].first, "desktop:update-available");
  EXPECT_EQ(emitted[0].second, "1.3.0");
  check->cancel();
  // Cancelling after the check has run posts nothing more.
  EXPECT_EQ(pool.queue.size(), 1u);
}

TEST_F(BackgroundUpdateCheckTest, CancellingEndsTheWaitAndAQueuedCheckDoesNothing) {
  const UpdateServer::Release release{"1.3.0", "package", key.sign("package"), ""};
  const UpdateServer server(&release);
  PostedWork pool;
  const auto waiting =
      std::make_shared<BackgroundUpdateCheck>(service(server), emitter(), std::chrono::hours(1));
  waiting->start(pool.post());
  waiting->cancel();  // returns once the waiting thread has ended
  // The hour-long wait was cancelled before it ended, so it never reached the pool.
  EXPECT_TRUE(pool.queue.empty());

  const auto queued = std::make_shared<BackgroundUpdateCheck>(service(server), emitter(),
                                                              std::chrono::milliseconds(0));
  queued->start(pool.post());
  ASSERT_TRUE(pool.waitFor(1));
  // Cancelling before the queued work runs means running it must emit nothing, which the final
  // expectation confirms.
  queued->cancel();
  for (const auto& work : pool.queue) work();
  // And once the object is gone, the pool's copy is harmless too.
  auto gone = std::make_shared<BackgroundUpdateCheck>(service(server), emitter(),
                                                      std::chrono::milliseconds(0));
  gone->start(pool.post());
  // The count of 2 covers the cancelled check's work still in the queue plus the new one.
  ASSERT_TRUE(pool.waitFor(2));
  const std::weak_ptr<BackgroundUpdateCheck> weak = gone;
  gone.reset();
  EXPECT_TRUE(weak.expired());
  // Runs only the work posted by the destroyed object, which must find nothing left to call.
  pool.queue.back()();
  EXPECT_TRUE(emitted.empty());
}

}  // namespace
}  // namespace nerix::updater
