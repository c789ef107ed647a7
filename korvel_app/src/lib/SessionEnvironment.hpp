#pragma once

#include <boost/json/object.hpp>

namespace nerix {

// What the session layer needs from the rest of the client. An interface, so that the session
// layer depends on no store and no part of it can be left unconnected.
class SessionEnvironment {
 public:
  virtual ~SessionEnvironment() = default;
  // The current runtime configuration as its JSON object (the instance of an account).
  virtual boost::json::object takeRuntimeSnapshot() const = 0;
  // Points the client at another instance.
  virtual void applyRuntimeSnapshot(const boost::json::object& snapshot) = 0;
  // Closes every open dialog and layer of the user interface.
  virtual void closeAllLayers() = 0;
  // Ends the gateway session normally, with what the session filled.
  virtual void logoutGateway() = 0;
  // Forgets the sudo token of the account being left.
  virtual void clearSudoToken() = 0;
};

}  // namespace nerix
