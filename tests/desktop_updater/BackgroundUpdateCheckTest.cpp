#include <gtest/gtest.h>

#include <thread>

#include "updater/BackgroundUpdateCheck.hpp"
#include "updater/LinuxInstaller.hpp"

namespace nerix::updater {
namespace {

// A service whose check would fail at once (no endpoint): enough to see whether a check ran.
std::shared_ptr<UpdateService> service() {
  UpdaterSettings settings;
  settings.currentVersion = "1.0.5";
  return std::make_shared<UpdateService>(std::make_shared<const Updater>(settings),
                                         std::make_shared<LinuxInstaller>("/nonexistent"));
}

TEST(BackgroundUpdateCheckTest, CancellingEndsTheWaitAndNoCheckFollows) {
  const auto updates = service();
  int emitted = 0;
  BackgroundUpdateCheck check(
      updates, [&](const std::string&, const boost::json::value&) { ++emitted; },
      std::chrono::hours(1));
  std::thread pool([&] { check.run(); });
  check.cancel();  // returns once the waiting run has ended
  pool.join();
  check.run();  // after cancelling: nothing
  EXPECT_EQ(emitted, 0);
}

}  // namespace
}  // namespace nerix::updater
