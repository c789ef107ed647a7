#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nerix::testing {

// A real nerix-instance process on a free loopback port, stopped when this object goes.
// The constructor returns once the instance has printed its ready line.
class InstanceProcess {
 public:
  explicit InstanceProcess(std::vector<std::string> extraArgs = {});
  ~InstanceProcess();
  InstanceProcess(const InstanceProcess&) = delete;
  InstanceProcess& operator=(const InstanceProcess&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] const std::string& readyLine() const { return readyLine_; }
  // "http://127.0.0.1:PORT", or https when the instance was given a certificate.
  [[nodiscard]] std::string origin() const { return readyLine_.substr(readyLine_.rfind(' ') + 1); }

  struct Exit {
    int status = -1;     // exit status, -1 when killed by a signal
    std::string output;  // everything printed to standard output
    std::string errors;  // everything printed to standard error
  };
  // Runs the program to its end with the given arguments (for failures at start-up).
  static Exit runToExit(const std::vector<std::string>& args);

 private:
  void stop();

  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::uint16_t port_ = 0;
  std::string readyLine_;
};

// Session tokens of the seeded accounts (the seed stores only their SHA-256).
inline constexpr const char* ADA_TOKEN = "nerix-dev-session-ada";

}  // namespace nerix::testing
