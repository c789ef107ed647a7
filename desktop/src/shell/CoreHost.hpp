#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ClientApplication.hpp"
#include "lib/ChangeNotifier.hpp"
#include "lib/EventLoop.hpp"
#include "lib/ThreadChecker.hpp"
#include "shell/CoreState.hpp"

namespace nerix::desktop {

class CoreStatePublisher;
class Shell;

// The client core inside the shell's process. It runs on an event loop with a thread of its own,
// keeps its local data in a data directory, reaches the shell through the in-process bridge, and
// reports its state to the pages. The shell's thread only posts work to it.
class CoreHost {
 public:
  struct Options {
    std::filesystem::path dataDirectory;
    // Where a path-only API endpoint points while no instance has been discovered.
    std::string clientOrigin;
    // Receives one line per notable event ("core started", "core state READY", …); called on
    // the core's thread.
    std::function<void(const std::string&)> trace;
  };

  // Starts the core; the shell must have started and must outlive this host.
  CoreHost(Shell& shell, Options options);
  // Stops the core (see stop()).
  ~CoreHost();
  CoreHost(const CoreHost&) = delete;
  CoreHost& operator=(const CoreHost&) = delete;

  // Closes the gateway, lets work in flight finish for a short while, then ends the core's
  // thread with everything of the core destroyed on it. Returns once the thread has ended.
  // Only from the thread that created the host; a second call does nothing.
  void stop();

  // The last state reported to the pages. Any thread.
  CoreState state() const;

 private:
  void setUp();
  void tearDown();
  void publish(ClientApplication::State state);
  void publish(CoreState state);
  void trace(const std::string& line) const;

  Shell& shell_;
  Options options_;
  ThreadChecker shellThread_;
  std::shared_ptr<CoreStatePublisher> publisher_;
  bool stopped_ = false;
  EventLoop loop_;
  // Made, used and destroyed on the core's thread.
  std::unique_ptr<ClientApplication> application_;
  ChangeNotifier::Subscription stateChanges_;
};

}  // namespace nerix::desktop
