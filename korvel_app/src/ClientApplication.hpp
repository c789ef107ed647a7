#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "lib/ChangeNotifier.hpp"

namespace nerix {

// The client core as a program embeds it, behind one narrow interface: started, watched and
// stopped. The desktop shell reaches the core only through it; ClientCoreApplication is the real
// one. It lives on the core's event loop: it is made, called and destroyed there, and its
// listeners are called there.
class ClientApplication {
 public:
  enum class State {
    Loading,            // starting, or no stored session: no picture of an account yet
    Connecting,         // the gateway connects for the stored session
    Ready,              // the gateway's READY arrived
    ConnectionProblem,  // the instance could not be reached
    Failed,             // a later start-up step failed
  };

  // What a window shows for the two problems (the start-up's own texts).
  static constexpr std::string_view CONNECTION_PROBLEM_TEXT =
      "Unable to connect to Nerix. This may be a temporary network issue or the server may be "
      "under maintenance.";
  static constexpr std::string_view FAILED_TEXT =
      "Something went wrong and the app couldn't load. Please try refreshing the page.";

  virtual ~ClientApplication();
  ClientApplication(const ClientApplication&) = delete;
  ClientApplication& operator=(const ClientApplication&) = delete;

  // Runs the start-up and then, when a session is stored, starts it. Once; later calls (and
  // calls after stop) do nothing.
  virtual void start() = 0;
  // Ends the start-up if it still runs and says the gateway's goodbye. The state stays the last
  // one reported: the goodbye's reset is not one, and no listener hears of another.
  virtual void stop() = 0;

  virtual State state() const = 0;
  // Called on the loop after every change of state().
  [[nodiscard]] virtual ChangeNotifier::Subscription subscribe(
      ChangeNotifier::Listener listener) = 0;

  // Where the window's view updates go ({"view": name, …}, called on the loop). Set before
  // start(); the views are sent in full once the page asks ("views.sync").
  using ViewListener = std::function<void(boost::json::object update)>;
  virtual void setViewListener(ViewListener listener) = 0;

  // The outcome of one action of the page: its result, or the text of why it was refused or
  // failed.
  struct ActionOutcome {
    bool ok = false;
    boost::json::value result;
    std::string error;
  };
  // Runs a named action of the page. `done` is called once, on the loop, unless the application
  // goes first.
  virtual void runAction(std::string action, boost::json::value args,
                         std::function<void(ActionOutcome)> done) = 0;

  // "LOADING", "CONNECTING", "READY", "CONNECTION_PROBLEM" or "FAILED".
  static constexpr std::string_view toString(State state) {
    switch (state) {
      case State::Loading:
        return "LOADING";
      case State::Connecting:
        return "CONNECTING";
      case State::Ready:
        return "READY";
      case State::ConnectionProblem:
        return "CONNECTION_PROBLEM";
      case State::Failed:
        return "FAILED";
    }
    return "FAILED";
  }

  // What a window shows for a state: its name, or the problem's text.
  static constexpr std::string_view describe(State state) {
    switch (state) {
      case State::ConnectionProblem:
        return CONNECTION_PROBLEM_TEXT;
      case State::Failed:
        return FAILED_TEXT;
      default:
        return toString(state);
    }
  }

 protected:
  ClientApplication() = default;
};

}  // namespace nerix
