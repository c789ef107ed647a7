#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>

#include "ClientCore.hpp"
#include "CommandStreams.hpp"
#include "SudoTerminalPrompt.hpp"
#include "lib/AsioScheduler.hpp"
#include "lib/LocalStorage.hpp"

namespace nerix::cli {

// The client core on an event loop of its own, for one command. When the instance asks the
// account owner to confirm their identity, the answer comes from the command's input.
class CliClient {
 public:
  CliClient(LocalStorage& storage, CommandStreams streams);
  ~CliClient();
  CliClient(const CliClient&) = delete;
  CliClient& operator=(const CliClient&) = delete;

  ClientCore& core() { return *core_; }
  boost::asio::io_context& context() { return context_; }

  // Runs the core's start-up; false (with one line on `errors`) when it did not get ready.
  bool start(std::ostream& errors);

  // Runs `work` on the loop until it finishes; rethrows its error.
  template <typename T>
  T run(boost::asio::awaitable<T> work) {
    std::exception_ptr failure;
    std::optional<T> result;
    bool done = false;
    boost::asio::co_spawn(context_, std::move(work), [&](std::exception_ptr error, T value) {
      failure = error;
      if (!error) result.emplace(std::move(value));
      done = true;
    });
    drive(done);
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
  void run(boost::asio::awaitable<void> work);

 private:
  void drive(const bool& done);

  boost::asio::io_context context_;
  AsioScheduler scheduler_{context_};
  std::unique_ptr<ClientCore> core_;
  std::unique_ptr<SudoTerminalPrompt> sudoPrompt_;
};

}  // namespace nerix::cli
