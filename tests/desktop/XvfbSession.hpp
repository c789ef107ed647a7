#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nerix::testing {

// A child process, ended with the test. Its standard output goes to a pipe the test reads line
// by line, or with `outputFile` its standard output and error go to that file (for programs
// that print more than the test reads).
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::string> environment, int extraFd = -1,
        const std::filesystem::path& outputFile = {}) {
    int out[2] = {-1, -1};
    if (outputFile.empty()) {
      if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    } else {
      out[1] = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (out[1] < 0) throw std::runtime_error("cannot open " + outputFile.string());
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
      ::dup2(out[1], STDOUT_FILENO);
      if (!outputFile.empty()) ::dup2(out[1], STDERR_FILENO);
      if (extraFd >= 0) ::fcntl(extraFd, F_SETFD, 0);  // kept open across exec
      for (auto& entry : environment) ::putenv(entry.data());
      std::vector<char*> pointers;
      for (auto& arg : argv) pointers.push_back(arg.data());
      pointers.push_back(nullptr);
      ::execv(pointers[0], pointers.data());
      ::_exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Reads lines until one starts with `prefix`; nullopt at the end of output or the time-out
  // (and always when the output goes to a file).
  std::optional<std::string> waitForLine(const std::string& prefix,
                                         std::chrono::milliseconds timeout) {
    if (fd_ < 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd entry{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
        return std::nullopt;
      }
      char c = 0;
      if (::read(fd_, &c, 1) != 1) return std::nullopt;
      if (c != '\n') {
        line.push_back(c);
        continue;
      }
      if (line.starts_with(prefix)) return line;
      line.clear();
    }
  }

  bool running() {
    if (exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) record(status);
    return !exited_;
  }
  // Waits for the end; the exit status (-1 for a signal).
  int wait() {
    if (!exited_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      record(status);
    }
    return exitStatus_;
  }
  // Sends SIGTERM and waits up to `timeout` for the end, then kills; the exit status, nullopt
  // when the process had to be killed.
  std::optional<int> stop(std::chrono::milliseconds timeout) {
    if (exited_) return exitStatus_;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        wait();
        return std::nullopt;
      }
      ::poll(nullptr, 0, 20);
    }
    return exitStatus_;
  }

 private:
  void record(int status) {
    exited_ = true;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  int exitStatus_ = -1;
};

// Xvfb on a free display number, which it reports itself once it accepts clients.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int numberPipe[2];
    if (::pipe(numberPipe) != 0) throw std::runtime_error("pipe");
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(numberPipe[1]),
                                 "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
        std::vector<std::string>{}, numberPipe[1]);
    ::close(numberPipe[1]);
    std::string number;
    pollfd entry{numberPipe[0], POLLIN, 0};
    char c = 0;
    while (::poll(&entry, 1, 20000) > 0 && ::read(numberPipe[0], &c, 1) == 1 && c != '\n') {
      number.push_back(c);
    }
    ::close(numberPipe[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
  }

  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<Child> server_;
  std::string name_;
};

}  // namespace nerix::testing
