/*
 * Starts the gateway session at most once per burst of state changes. `ensure` checks re-entrancy,
 * the 100 ms debounce, the session state and the gateway state, in that order, before calling
 * `startSession`.
 */
#include "actions/SessionStartEnsurer.hpp"

namespace nerix {

SessionStartEnsurer::SessionStartEnsurer(const Clock& clock, const SessionManager& session,
                                         GatewaySessions& gateway, Logger logger)
    : clock_(clock), session_(session), gateway_(gateway), logger_(std::move(logger)) {}

bool SessionStartEnsurer::ensure() {
  // Starting the session changes the states that call this again: those calls are skipped.
  if (running_) return false;
  // Example: a previous start ended at 5000 ms and now is 5080 ms; 80 < 100, so nothing happens.
  if (lastEndedAt_ && clock_.nowMs() - *lastEndedAt_ < DEBOUNCE_MS) return false;
  if (session_.isSwitching() || !session_.isAuthenticated() || !session_.token()) return false;
  if (gateway_.isConnected() || gateway_.isConnecting() || gateway_.hasSocket()) return false;
  running_ = true;
  logger_.debug("Starting the gateway session");
  gateway_.startSession(session_.token());
  running_ = false;
  // The debounce window counts from when `startSession` returned, not from when it was called.
  lastEndedAt_ = clock_.nowMs();
  return true;
}

}  // namespace nerix
