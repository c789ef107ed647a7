#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace nerix::testing {

// A nerix-instance process on a free loopback port, stopped when this object goes away. The
// constructor returns once the instance has printed its ready line.
class InstanceProcess {
 public:
  explicit InstanceProcess(std::vector<std::string> extraArgs = {}) {
    std::vector<std::string> argv = {NERIX_INSTANCE_PATH, "--port", "0"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start nerix-instance");
    // The ready line: "nerix-instance listening on http://127.0.0.1:PORT".
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const auto at = line.find("://");
    if (at == std::string::npos) throw std::runtime_error("nerix-instance did not start: " + line);
    origin_ = line.substr(line.rfind(' ') + 1);
    port_ = std::stoi(origin_.substr(origin_.rfind(':') + 1));
  }
  InstanceProcess(const InstanceProcess&) = delete;
  InstanceProcess& operator=(const InstanceProcess&) = delete;
  ~InstanceProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // "http://127.0.0.1:PORT" (or https with a certificate).
  const std::string& origin() const { return origin_; }
  int port() const { return port_; }

 private:
  pid_t pid_ = 0;
  std::string origin_;
  int port_ = 0;
};

// Session tokens of the seeded accounts.
inline constexpr const char* ADA_TOKEN = "nerix-dev-session-ada";

}  // namespace nerix::testing
