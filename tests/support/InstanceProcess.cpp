#include "support/InstanceProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <string_view>

#include "support/RunProcess.hpp"

namespace nerix::testing {
namespace {

// Starts the program with stdout on a pipe; returns the pid. The child is
// asked to end with this process, so a crashing test leaves no instance behind.
pid_t spawn(const std::vector<std::string>& args, int stdoutWrite) {
  std::vector<std::string> argv{NERIX_INSTANCE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (auto& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " NERIX_INSTANCE_BINARY);
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
    if (dup2(stdoutWrite, STDOUT_FILENO) < 0) _exit(127);
    execv(NERIX_INSTANCE_BINARY, pointers.data());
    _exit(127);
  }
  return pid;
}

std::array<int, 2> makePipe() {
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return fds;
}

}  // namespace

InstanceProcess::InstanceProcess(std::vector<std::string> extraArgs) {
  std::vector<std::string> args{"--port", "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  const auto out = makePipe();
  pid_ = spawn(args, out[1]);
  close(out[1]);
  stdoutFd_ = out[0];
  // Blocks until the ready line arrives or the process ends (end of file).
  char c = 0;
  while (read(stdoutFd_, &c, 1) == 1 && c != '\n') readyLine_.push_back(c);
  constexpr std::string_view kPrefix = "nerix-instance listening on ";
  const auto colon = readyLine_.rfind(':');
  if (!readyLine_.starts_with(kPrefix) || colon == std::string::npos) {
    stop();
    throw std::runtime_error("nerix-instance did not start: '" + readyLine_ + "'");
  }
  port_ = static_cast<std::uint16_t>(std::stoi(readyLine_.substr(colon + 1)));
}

InstanceProcess::~InstanceProcess() {
  stop();
}

void InstanceProcess::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (stdoutFd_ >= 0) {
    close(stdoutFd_);
    stdoutFd_ = -1;
  }
}

InstanceProcess::Exit InstanceProcess::runToExit(const std::vector<std::string>& args) {
  std::vector<std::string> argv{NERIX_INSTANCE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto result = runProcess(argv);
  return {result.exitCode < 128 ? result.exitCode : -1, result.out, result.err};
}

}  // namespace nerix::testing
