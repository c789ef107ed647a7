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

#include "support/RunProcess.hpp"
#include "support/TempDirectory.hpp"

namespace {

// A shell process whose standard output the test reads line by line.
class ShellProcess {
 public:
  ShellProcess(const std::string& runtimeDirectory, std::vector<std::string> args = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv{NERIX_HEADLESS_SHELL};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
      ::dup2(out[1], STDOUT_FILENO);
      ::setenv("XDG_RUNTIME_DIR", runtimeDirectory.c_str(), 1);
      ::setenv("NERIX_SHELL_TRACE", "1", 1);
      std::vector<char*> pointers;
      for (auto& arg : argv) pointers.push_back(arg.data());
      pointers.push_back(nullptr);
      ::execv(pointers[0], pointers.data());
      ::_exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
  }
  ~ShellProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(fd_);
  }

  // Reads lines until one equals `wanted`; false at the end of output or after the time-out.
  bool waitForLine(const std::string& wanted, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd entry{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
        return false;
      }
      char c = 0;
      if (::read(fd_, &c, 1) != 1) return false;
      if (c != '\n') {
        line.push_back(c);
        continue;
      }
      lines_.push_back(line);
      if (line == wanted) return true;
      line.clear();
    }
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::vector<std::string> lines_;
};

TEST(TwoProcesses, TheSecondLaunchEndsWithZeroAndTheFirstShowsItsWindow) {
  nerix::testing::TempDirectory runtime;
  ShellProcess first(runtime.path().string());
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
