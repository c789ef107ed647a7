/*
 * Gives each session state and event its log name and holds the transition table. `transition` is
 * a pure function of the pair (state, event) and keeps no state of its own. `fire` is the only
 * place here that changes the stored state: it asks `transition` first and either logs the move
 * and applies it, or logs the refusal and leaves the state unchanged. `can` in the header asks the
 * same table, so a rule changed below changes both the check and the move.
 */
#include "lib/SessionStateMachine.hpp"

#include <string>

namespace nerix {

// The switch has no default, so adding an enumerator without a case can be caught by the
// compiler's switch warning. The trailing "unknown" covers only a value outside the enumerators,
// such as one produced by a cast.
std::string_view toString(SessionState state) {
  switch (state) {
    case SessionState::Idle:
      return "idle";
    case SessionState::Initializing:
      return "initializing";
    case SessionState::Authenticated:
      return "authenticated";
    case SessionState::Connecting:
      return "connecting";
    case SessionState::Connected:
      return "connected";
    case SessionState::Switching:
      return "switching";
    case SessionState::LoggingOut:
      return "logging_out";
    case SessionState::Error:
      return "error";
  }
  return "unknown";
}

std::string_view toString(SessionEvent event) {
  switch (event) {
    case SessionEvent::Initialize:
      return "initialize";
    case SessionEvent::TokenLoaded:
      return "token_loaded";
    case SessionEvent::NoToken:
      return "no_token";
    case SessionEvent::StartConnection:
      return "start_connection";
    case SessionEvent::ConnectionReady:
      return "connection_ready";
    case SessionEvent::ConnectionFailed:
      return "connection_failed";
    case SessionEvent::ConnectionClosed:
      return "connection_closed";
    case SessionEvent::SwitchAccount:
      return "switch_account";
    case SessionEvent::SwitchComplete:
      return "switch_complete";
    case SessionEvent::SwitchFailed:
      return "switch_failed";
    case SessionEvent::Logout:
      return "logout";
    case SessionEvent::LogoutComplete:
      return "logout_complete";
    case SessionEvent::SessionInvalidated:
      return "session_invalidated";
    case SessionEvent::Reset:
      return "reset";
  }
  return "unknown";
}

std::optional<SessionState> SessionStateMachine::transition(SessionState from, SessionEvent event) {
  using S = SessionState;
  // Checks whether `from` is one of the listed states. Each case below therefore reads as "this
  // event is allowed from these states".
  const auto is = [from](std::initializer_list<S> states) {
    for (const auto state : states) {
      if (state == from) return true;
    }
    return false;
  };
  switch (event) {
    case SessionEvent::Initialize:
      if (is({S::Idle})) return S::Initializing;
      break;
    case SessionEvent::TokenLoaded:
      // Accepted from Idle as well as from Initializing. A login from idle therefore goes straight
      // to Authenticated without passing through Initialize.
      if (is({S::Idle, S::Initializing})) return S::Authenticated;
      break;
    case SessionEvent::NoToken:
      if (is({S::Initializing})) return S::Idle;
      break;
    case SessionEvent::StartConnection:
      if (is({S::Authenticated})) return S::Connecting;
      break;
    case SessionEvent::ConnectionReady:
      if (is({S::Connecting})) return S::Connected;
      break;
    case SessionEvent::ConnectionFailed:
      // A failed or closed connection falls back to Authenticated with the session kept. Only
      // SessionInvalidated takes an authenticated session back to Idle.
      if (is({S::Connecting})) return S::Authenticated;
      break;
    case SessionEvent::ConnectionClosed:
      if (is({S::Connected})) return S::Authenticated;
      break;
    case SessionEvent::SwitchAccount:
      if (is({S::Authenticated, S::Connected})) return S::Switching;
      break;
    case SessionEvent::SwitchComplete:
    // Both outcomes of a switch end in Authenticated, never in Connected, so a new StartConnection
    // is needed to reach the gateway again.
    case SessionEvent::SwitchFailed:
      if (is({S::Switching})) return S::Authenticated;
      break;
    case SessionEvent::Logout:
      // Switching, Connecting, Initializing and LoggingOut are not listed. Logout from Switching,
      // for example, yields nullopt and is refused.
      if (is({S::Idle, S::Authenticated, S::Connected, S::Error})) return S::LoggingOut;
      break;
    case SessionEvent::LogoutComplete:
      if (is({S::LoggingOut})) return S::Idle;
      break;
    case SessionEvent::SessionInvalidated:
      if (is({S::Authenticated, S::Connected, S::Connecting})) return S::Idle;
      break;
    // Reset is accepted from every state, Error and Switching included. Besides Logout, it is the
    // only way out of Error.
    case SessionEvent::Reset:
      return S::Idle;
  }
  return std::nullopt;
}

bool SessionStateMachine::fire(SessionEvent event, const Logger& logger) {
  // `state_` is still the old state at the log line below, so the debug line reads old -> new.
  // Example: Connected + Logout logs "connected -> logging_out on logout".
  const auto next = transition(state_, event);
  if (!next) {
    logger.warn("Invalid transition: " + std::string(toString(state_)) + " + " +
                std::string(toString(event)));
    return false;
  }
  logger.debug("Session", toString(state_), "->", toString(*next), "on", toString(event));
  state_ = *next;
  return true;
}

}  // namespace nerix
