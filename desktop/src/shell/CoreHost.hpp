#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "lib/AsioScheduler.hpp"
#include "lib/ChangeNotifier.hpp"
#include "shell/CoreState.hpp"

namespace nerix {
class ClientCore;
struct LocalStorage;
}  // namespace nerix

namespace nerix::desktop {

class CoreStatePublisher;
class Shell;

// The client core inside the shell's process. It runs on a thread of its own with its own
// io_context and real-time scheduler, keeps its local data in a data directory, reaches the
// shell through the in-process bridge, and reports its state to the pages. The shell's thread
// only posts work to it.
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

  // The last state reported to the pages.
  CoreState state() const;

 private:
  void run(std::filesystem::path dataDirectory);
  void setUp(const std::filesystem::path& dataDirectory);
  void startCore();
  void publishInitializationState();
  void publish(CoreState state);
  void trace(const std::string& line) const;

  Shell& shell_;
  Options options_;
  std::shared_ptr<CoreStatePublisher> publisher_;
  boost::asio::io_context context_{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  AsioScheduler scheduler_{context_};
  // Used only on the core's thread.
  std::unique_ptr<LocalStorage> storage_;
  std::unique_ptr<ClientCore> core_;
  ChangeNotifier::Subscription initializationChanges_;
  bool connectionProblem_ = false;
  bool stopping_ = false;
  TimerHandle drainTimer_;
  std::thread thread_;
};

}  // namespace nerix::desktop
