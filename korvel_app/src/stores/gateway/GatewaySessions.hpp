#pragma once

#include <optional>
#include <string>

namespace nerix {

// Starting the gateway session and knowing whether one runs: what sign-in, account switches and
// the start-up need of the gateway connection. `GatewayConnectionStore` implements it.
class GatewaySessions {
 public:
  virtual ~GatewaySessions() = default;
  // Starts a session with `token`, or with the session's own token when none is given.
  virtual void startSession(std::optional<std::string> token = std::nullopt) = 0;
  virtual bool isConnected() const = 0;
  virtual bool isConnecting() const = 0;
  // Whether a socket exists (connected or on its way).
  virtual bool hasSocket() const = 0;
};

}  // namespace nerix
