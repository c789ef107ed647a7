#pragma once

#include <optional>
#include <string_view>

#include "lib/Logger.hpp"

namespace nerix {

enum class SessionState {
  Idle,
  Initializing,
  Authenticated,
  Connecting,
  Connected,
  Switching,
  LoggingOut,
  Error,
};

enum class SessionEvent {
  Initialize,
  TokenLoaded,
  NoToken,
  StartConnection,
  ConnectionReady,
  ConnectionFailed,
  ConnectionClosed,
  SwitchAccount,
  SwitchComplete,
  SwitchFailed,
  Logout,
  LogoutComplete,
  SessionInvalidated,
  Reset,
};

// "idle", "initializing", "authenticated", …
std::string_view toString(SessionState state);
// "initialize", "token_loaded", …
std::string_view toString(SessionEvent event);

// The life of the current session: login, gateway connection, account switching and logout.
// An event the current state does not allow is refused, logged and changes nothing.
class SessionStateMachine {
 public:
  // The state an event leads to from `from`; nullopt when the event is not allowed there.
  static std::optional<SessionState> transition(SessionState from, SessionEvent event);

  SessionState state() const { return state_; }
  bool can(SessionEvent event) const { return transition(state_, event).has_value(); }
  // Applies the event; when refused logs "Invalid transition: <state> + <event>" and returns false.
  bool fire(SessionEvent event, const Logger& logger);
  // Enters a state no event leads to (the failed initial load's "error").
  void enter(SessionState state) { state_ = state; }

  // Authenticated, connecting or connected.
  bool isAuthenticated() const {
    return state_ == SessionState::Authenticated || state_ == SessionState::Connecting ||
           state_ == SessionState::Connected;
  }

 private:
  SessionState state_ = SessionState::Idle;
};

}  // namespace nerix
