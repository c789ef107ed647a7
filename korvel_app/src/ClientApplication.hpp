#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/ChangeNotifier.hpp"
#include "lib/ThreadChecker.hpp"
#include "utils/NativeUtils.hpp"

namespace boost::asio {
class io_context;
}

namespace nerix {

class ClientCore;
class CoroutineScope;
class NativeBridge;
class Scheduler;
struct LocalStorage;

// The client core as a program embeds it, behind one narrow interface: opened over a data
// directory, started, watched and stopped. The desktop shell reaches the core only through it.
// It lives on the core's event loop: it is made, called and destroyed there, and its listeners
// are called there.
class ClientApplication {
 public:
  enum class State {
    Loading,            // starting, or no stored session: no picture of an account yet
    Connecting,         // the gateway connects for the stored session
    Ready,              // the gateway's READY arrived
    ConnectionProblem,  // the instance could not be reached
    Failed,             // a later start-up step failed
  };

  // The shell around the core: how the gateway's client properties describe it, and the bridge
  // the core reaches the shell's native features through.
  struct Shell {
    DesktopInfo description;
    std::shared_ptr<NativeBridge> bridge;
  };

  struct Options {
    std::filesystem::path dataDirectory;
    // Where a path-only API endpoint points while no instance has been discovered.
    std::string clientOrigin;
    // The program's user agent ("Nerix/1.0.5").
    std::string userAgent;
    // Absent for a program without a shell.
    std::optional<Shell> shell;
  };

  // Opens the data directory's storage and puts the core together on `context`'s loop; throws
  // when it cannot. `scheduler` must outlive the application.
  ClientApplication(boost::asio::io_context& context, Scheduler& scheduler, Options options);
  ~ClientApplication();
  ClientApplication(const ClientApplication&) = delete;
  ClientApplication& operator=(const ClientApplication&) = delete;

  // Runs the start-up and then, when a session is stored, starts it. Once; later calls (and
  // calls after stop) do nothing.
  void start();
  // Ends the start-up if it still runs and says the gateway's goodbye. The state stays the last
  // one reported: the goodbye's reset is not one, and no listener hears of another.
  void stop();

  State state() const;
  // Called on the loop after every change of state().
  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener);

  // "LOADING", "CONNECTING", "READY", "CONNECTION_PROBLEM" or "FAILED".
  static std::string_view toString(State state);
  // What a window shows for a state: its name, or the problem's text.
  static std::string_view describe(State state);

 private:
  boost::asio::awaitable<void> runStartup();
  void update();

  ThreadChecker loopThread_;
  std::unique_ptr<LocalStorage> storage_;
  std::unique_ptr<ClientCore> core_;
  ChangeNotifier::Subscription initializationChanges_;
  ChangeNotifier changes_;
  State state_ = State::Loading;
  // Set when the start-up did not get the core ready; it outranks the initialization state.
  std::optional<State> startupFailure_;
  bool started_ = false;
  bool stopped_ = false;
  // Last, so that the start-up ends before what it uses.
  std::unique_ptr<CoroutineScope> scope_;
};

}  // namespace nerix
