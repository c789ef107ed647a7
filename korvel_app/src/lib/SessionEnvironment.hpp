#pragma once

#include <boost/json/object.hpp>
#include <functional>

namespace nerix {

// What the session layer needs from the rest of the client, given as callbacks so that it does
// not depend on any store. An empty callback does nothing (and an empty snapshot taker gives an
// empty snapshot).
struct SessionEnvironment {
  // The current runtime configuration as its JSON object (the instance of an account).
  std::function<boost::json::object()> takeRuntimeSnapshot;
  // Points the client at another instance.
  std::function<void(const boost::json::object& snapshot)> applyRuntimeSnapshot;
  // Closes every open dialog and layer of the user interface.
  std::function<void()> closeAllLayers;
  // Ends the gateway session normally.
  std::function<void()> logoutGateway;
  // Forgets the sudo token of the account being left.
  std::function<void()> clearSudoToken;
};

}  // namespace nerix
