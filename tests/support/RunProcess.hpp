/*
 * Spawns a program with posix_spawn, its standard input, output and error each on a pipe, writes
 * the input, reads output and error to end of file and waits for the exit status.
 */
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace nerix::testing {

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a program to completion with the given standard input and collects its output.
inline ProcessResult runProcess(const std::vector<std::string>& argv,
                                const std::string& input = {}) {
  std::array<int, 2> in{}, out{}, err{};
  // O_CLOEXEC keeps the pipes out of the program except through the dup2 actions, which place them
  // on descriptors 0, 1 and 2.
  if (::pipe2(in.data(), O_CLOEXEC) || ::pipe2(out.data(), O_CLOEXEC) ||
      ::pipe2(err.data(), O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  // After the spawn the parent closes the child's ends, so the reads below end once the program
  // closes its copies.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  // Small inputs fit the pipe buffer; write before reading.
  if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  ProcessResult result;
  auto drain = [](int fd, std::string& into) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      into.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  };
  drain(out[0], result.out);
  drain(err[0], result.err);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by a signal reports 128 plus the signal number.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace nerix::testing
