#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lib/Clock.hpp"
#include "lib/Logger.hpp"
#include "lib/SessionManager.hpp"
#include "stores/gateway/GatewaySessions.hpp"

namespace nerix {

// Starts the gateway session when the session is authenticated but the gateway is idle. The
// application shell calls `ensure` whenever the authentication, connection, switching or loading
// state changes; calls within 100 ms of the previous one, during an account switch, without a
// session, or with a gateway that is connected, connecting or has a socket do nothing.
class SessionStartEnsurer {
 public:
  static constexpr std::int64_t DEBOUNCE_MS = 100;

  SessionStartEnsurer(const Clock& clock, const SessionManager& session, GatewaySessions& gateway,
                      Logger logger = Logger("SessionStartEnsurer"));

  // True when it started the gateway session.
  bool ensure();

 private:
  const Clock& clock_;
  const SessionManager& session_;
  GatewaySessions& gateway_;
  Logger logger_;
  bool running_ = false;
  std::optional<std::int64_t> lastEndedAt_;
};

}  // namespace nerix
