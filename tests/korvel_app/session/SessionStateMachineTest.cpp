/*
 * Checks the session state machine against an independent table of allowed transitions, pairing
 * every state with every event. The pure transition function is compared to the table cell by
 * cell, and the count of allowed pairs is fixed. A machine instance is then driven through fire to
 * show that a refused event logs a warning and keeps the state. Finally, the text names of states
 * and events are pinned.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "lib/SessionStateMachine.hpp"
#include "support/LogCapture.hpp"

namespace nerix {
namespace {

using S = SessionState;
using E = SessionEvent;

// The Reset row builds its from-set from ALL_STATES to ALL_STATES + 8, so its size is tied to the
// eight entries here.
constexpr S ALL_STATES[] = {S::Idle,      S::Initializing, S::Authenticated, S::Connecting,
                            S::Connected, S::Switching,    S::LoggingOut,    S::Error};
// Fourteen events; each one appears in exactly one table row.
constexpr E ALL_EVENTS[] = {E::Initialize,
                            E::TokenLoaded,
                            E::NoToken,
                            E::StartConnection,
                            E::ConnectionReady,
                            E::ConnectionFailed,
                            E::ConnectionClosed,
                            E::SwitchAccount,
                            E::SwitchComplete,
                            E::SwitchFailed,
                            E::Logout,
                            E::LogoutComplete,
                            E::SessionInvalidated,
                            E::Reset};

// An event allowed from any state in from, and the state it leads to.
struct Row {
  E event;
  std::set<S> from;
  S to;
};

// The whole table; every pair not listed is refused.
const std::vector<Row>& table() {
  // Counting the from-sets row by row gives 1+2+1+1+1+1+1+2+1+1+4+1+3+8 = 28 allowed pairs, the
  // number checked at the end of the first test.
  static const std::vector<Row> rows{
      {E::Initialize, {S::Idle}, S::Initializing},
      {E::TokenLoaded, {S::Idle, S::Initializing}, S::Authenticated},
      {E::NoToken, {S::Initializing}, S::Idle},
      {E::StartConnection, {S::Authenticated}, S::Connecting},
      {E::ConnectionReady, {S::Connecting}, S::Connected},
      {E::ConnectionFailed, {S::Connecting}, S::Authenticated},
      {E::ConnectionClosed, {S::Connected}, S::Authenticated},
      {E::SwitchAccount, {S::Authenticated, S::Connected}, S::Switching},
      {E::SwitchComplete, {S::Switching}, S::Authenticated},
      {E::SwitchFailed, {S::Switching}, S::Authenticated},
      {E::Logout, {S::Idle, S::Authenticated, S::Connected, S::Error}, S::LoggingOut},
      {E::LogoutComplete, {S::LoggingOut}, S::Idle},
      {E::SessionInvalidated, {S::Authenticated, S::Connected, S::Connecting}, S::Idle},
      {E::Reset, {ALL_STATES, ALL_STATES + 8}, S::Idle},
  };
  return rows;
}

TEST(SessionStateMachine, EveryStateAndEventFollowsTheTable) {
  std::size_t allowed = 0;
  for (const auto from : ALL_STATES) {
    for (const auto event : ALL_EVENTS) {
      std::optional<S> expected;
      for (const auto& row : table()) {
        // A pair matched by no row leaves expected empty, so transition must return no state for
        // it.
        if (row.event == event && row.from.contains(from)) expected = row.to;
      }
      EXPECT_EQ(SessionStateMachine::transition(from, event), expected)
          << toString(from) << " + " << toString(event);
      allowed += expected ? 1 : 0;
    }
  }
  // 28 of the 8 × 14 = 112 pairs are allowed.
  EXPECT_EQ(allowed, 28u);
}

// Idle + LogoutComplete is refused with a warning. TokenLoaded and StartConnection then reach
// Connecting, where SwitchAccount is refused, and Reset returns to Idle even from there.
TEST(SessionStateMachine, ARefusedEventIsLoggedAndChangesNothing) {
  const testing::LogCapture logs;
  const Logger logger("SessionManager");
  SessionStateMachine machine;
  EXPECT_FALSE(machine.fire(E::LogoutComplete, logger));
  EXPECT_EQ(machine.state(), S::Idle);
  EXPECT_EQ(
      logs.countContaining("[SessionManager] [Warn] Invalid transition: idle + logout_complete"),
      1u);

  EXPECT_TRUE(machine.fire(E::TokenLoaded, logger));
  EXPECT_TRUE(machine.fire(E::StartConnection, logger));
  EXPECT_FALSE(machine.fire(E::SwitchAccount, logger));
  EXPECT_EQ(logs.countContaining("Invalid transition: connecting + switch_account"), 1u);
  EXPECT_EQ(machine.state(), S::Connecting);
  // isAuthenticated holds in Connecting too, not only in Authenticated.
  EXPECT_TRUE(machine.isAuthenticated());
  EXPECT_TRUE(machine.fire(E::Reset, logger));
  EXPECT_EQ(machine.state(), S::Idle);
}

// Names are lower snake case; for example, LoggingOut is "logging_out".
TEST(SessionStateMachine, NamesAreTheWireTexts) {
  const std::map<S, std::string_view> states{{S::Idle, "idle"},
                                             {S::Initializing, "initializing"},
                                             {S::Authenticated, "authenticated"},
                                             {S::Connecting, "connecting"},
                                             {S::Connected, "connected"},
                                             {S::Switching, "switching"},
                                             {S::LoggingOut, "logging_out"},
                                             {S::Error, "error"}};
  for (const auto& [state, name] : states) EXPECT_EQ(toString(state), name);
  EXPECT_EQ(toString(E::SessionInvalidated), "session_invalidated");
  EXPECT_EQ(toString(E::StartConnection), "start_connection");
}

}  // namespace
}  // namespace nerix
