#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <ostream>

#include "ClientCore.hpp"
#include "CommandStreams.hpp"
#include "SudoTerminalPrompt.hpp"
#include "lib/EventLoop.hpp"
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
  boost::asio::io_context& context() { return loop_.context(); }

  // Runs the core's start-up; false (with one line on `errors`) when it did not get ready.
  bool start(std::ostream& errors);
  // Start-up for a command that needs a session: false (with one line on `errors`) when it did
  // not get ready or nobody is signed in.
  bool startSignedIn(std::ostream& errors);

  // Runs `work` on the loop until it finishes; rethrows its error.
  template <typename T>
  T run(boost::asio::awaitable<T> work) {
    return loop_.run(std::move(work));
  }
  // Runs the loop until `done` holds.
  void runUntil(const std::function<bool()>& done) { loop_.runUntil(done); }

 private:
  EventLoop loop_;
  std::unique_ptr<ClientCore> core_;
  std::unique_ptr<SudoTerminalPrompt> sudoPrompt_;
};

}  // namespace nerix::cli
