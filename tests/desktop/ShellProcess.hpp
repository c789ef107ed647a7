#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace nerix::desktop::testing {

// A shell process whose standard output the test reads line by line.
class ShellProcess {
 public:
  // `environment` adds to the test's environment; XDG_DATA_HOME should point into a temporary
  // directory, since the client core keeps its data there.
  ShellProcess(const std::string& runtimeDirectory, std::vector<std::string> args = {},
               std::map<std::string, std::string> environment = {}) {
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
      for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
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
    terminate();
    ::close(fd_);
  }
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  // Sends SIGTERM and waits for the process; its exit code, -1 when a signal ended it.
  int terminate() {
    if (pid_ <= 0) return exitCode_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitCode_;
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
  int exitCode_ = -1;
  int fd_ = -1;
  std::vector<std::string> lines_;
};

}  // namespace nerix::desktop::testing
