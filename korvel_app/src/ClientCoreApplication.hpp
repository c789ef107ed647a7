#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ClientApplication.hpp"
#include "lib/ThreadChecker.hpp"
#include "utils/NativeUtils.hpp"

namespace boost::asio {
class io_context;
}

namespace nerix {

class ClientCore;
class ClientViews;
class CoroutineScope;
class NativeBridge;
class Scheduler;
struct LocalStorage;

// The client application over the client core: opened over a data directory, with the shell's
// description and bridge when it runs inside the shell.
class ClientCoreApplication final : public ClientApplication {
 public:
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
    // Where the window opens; the window's navigation rules apply (sign-in redirects, the last
    // location).
    std::string startPath = "/channels/@me";
  };

  // Opens the data directory's storage and puts the core together on `context`'s loop; throws
  // when it cannot. `scheduler` must outlive the application.
  ClientCoreApplication(boost::asio::io_context& context, Scheduler& scheduler, Options options);
  ~ClientCoreApplication() override;

  void start() override;
  void stop() override;
  State state() const override;
  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) override;
  void setViewListener(ViewListener listener) override;
  void runAction(std::string action, boost::json::value args,
                 std::function<void(ActionOutcome)> done) override;

 private:
  class ListenerSink;

  boost::asio::awaitable<void> runStartup();
  boost::asio::awaitable<void> runActionTask(std::string action, boost::json::value args,
                                             std::function<void(ActionOutcome)> done);
  void update();

  ThreadChecker loopThread_;
  std::unique_ptr<LocalStorage> storage_;
  std::unique_ptr<ClientCore> core_;
  std::unique_ptr<ListenerSink> sink_;
  std::unique_ptr<ClientViews> views_;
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
