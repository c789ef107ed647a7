#pragma once

#include <boost/json/array.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ClientApplication.hpp"
#include "lib/ChangeNotifier.hpp"
#include "lib/EventLoop.hpp"
#include "lib/ThreadChecker.hpp"
#include "shell/CoreState.hpp"

namespace boost::asio {
class io_context;
}

namespace nerix {
class Scheduler;
}

namespace nerix::desktop {

class CoreStatePublisher;
class EventBus;

// The client core inside the shell's process. It runs on an event loop with a thread of its own
// and reports its state to the pages. The shell's thread, the one that makes the host, only
// posts work to it.
class CoreHost {
 public:
  // Opens the client application on the core's loop (called on the core's thread); throws when
  // it cannot.
  using OpenApplication = std::function<std::unique_ptr<ClientApplication>(
      boost::asio::io_context& context, Scheduler& scheduler)>;
  // Runs work on the shell's loop.
  using PostToShell = std::function<void(std::function<void()>)>;

  struct Options {
    OpenApplication open;
    // Receives one line per notable event ("core started", "core state READY", …); called on
    // the core's thread.
    std::function<void(const std::string&)> trace;
  };

  // Starts the core. The pages hear its state on `events`; `postToShell` runs work on the
  // shell's loop, whose thread is this one. Both must outlive the host.
  CoreHost(EventBus& events, PostToShell postToShell, Options options);
  // Stops the core (see stop()).
  ~CoreHost();
  CoreHost(const CoreHost&) = delete;
  CoreHost& operator=(const CoreHost&) = delete;

  // Stops the application, lets work in flight finish for a short while, then ends the core's
  // thread with everything of the core destroyed on it. Returns once the thread has ended.
  // Only from the thread that created the host; a second call does nothing.
  void stop();

  // The last state reported to the pages. Any thread.
  CoreState state() const;

  // The event that carries the window's view updates: {"updates": [update…]}.
  static constexpr std::string_view VIEW_EVENT = "desktop:view";
  // Reopens the client, as a reload of the window does (the connection problem's "Try again").
  static constexpr std::string_view RETRY_ACTION = "retryStart";

  // Runs a page's action on the core; `done` runs on the shell's loop (not when the host stops
  // first). Only from the thread that created the host.
  void runAction(std::string action, boost::json::value args,
                 std::function<void(ClientApplication::ActionOutcome)> done);

 private:
  void setUp();
  void tearDown();
  void close();
  void queueView(boost::json::object update);
  void flushViews();
  void publish(ClientApplication::State state);
  void publish(CoreState state);
  void trace(const std::string& line) const;

  Options options_;
  EventBus& events_;
  PostToShell postToShell_;
  ThreadChecker shellThread_;
  std::shared_ptr<CoreStatePublisher> publisher_;
  bool stopped_ = false;
  EventLoop loop_;
  // Made, used and destroyed on the core's thread.
  std::unique_ptr<ClientApplication> application_;
  ChangeNotifier::Subscription stateChanges_;
  // View updates gathered on the core's thread and sent as one event.
  boost::json::array pendingViews_;
};

}  // namespace nerix::desktop
