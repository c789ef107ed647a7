/*
 * Runs the headless shell as real processes. The first test starts one instance and waits until it
 * reports running. It then launches a second with the same runtime directory and an invite
 * address, which must exit with zero soon after handing over, while the first logs the second
 * launch and shows its window. The second test points the runtime directory at a plain file and
 * expects a failing exit with the error prefix on stderr.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "ShellProcess.hpp"
#include "support/RunProcess.hpp"
#include "support/TempDirectory.hpp"

namespace {

using nerix::desktop::testing::ShellProcess;

TEST(TwoProcesses, TheSecondLaunchEndsWithZeroAndTheFirstShowsItsWindow) {
  nerix::testing::TempDirectory runtime;
  // The client core inside keeps its data in the test's directory.
  ShellProcess first(runtime.path().string(), {},
                     {{"XDG_DATA_HOME", (runtime.path() / "data").string()}});
  ASSERT_TRUE(first.waitForLine("nerix: running", std::chrono::seconds(20)));

  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  ::setenv("NERIX_SHELL_TRACE", "1", 1);
  const auto started = std::chrono::steady_clock::now();
  const auto second = nerix::testing::runProcess({NERIX_HEADLESS_SHELL, "nerix://invite/abc"});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, "nerix: handed over to the running instance\n");
  EXPECT_LT(took, std::chrono::seconds(10));

  ASSERT_TRUE(first.waitForLine("nerix: window shown", std::chrono::seconds(10)));
  EXPECT_NE(std::find(first.lines().begin(), first.lines().end(), "nerix: second launch"),
            first.lines().end());
}

TEST(TwoProcesses, AStartUpFailureEndsWithTheMessage) {
  nerix::testing::TempDirectory runtime;
  // A runtime directory that cannot hold the lock.
  const auto blocked = runtime.path() / "not-a-directory";
  { std::ofstream(blocked.string()) << "x"; }
  ::setenv("XDG_RUNTIME_DIR", blocked.c_str(), 1);
  const auto result = nerix::testing::runProcess({NERIX_HEADLESS_SHELL});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(result.err.starts_with("error while running Nerix Desktop: ")) << result.err;
}

}  // namespace
