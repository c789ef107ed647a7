#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>

#include "stores/gateway/EntityStores.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"

namespace nerix {

class AccountManager;
class AuthenticationStore;
class AuthSessionStore;
class InitializationStore;

// The stores the connection's own events reach.
struct ConnectionDispatchTargets {
  AccountManager* accountManager = nullptr;
  AuthenticationStore* authentication = nullptr;
  AuthSessionStore* authSessions = nullptr;
  InitializationStore* initialization = nullptr;
  // The entity stores READY fills.
  EntityStores entities;
  // Runs an asynchronous store operation in the background (its failure is only logged).
  std::function<void(boost::asio::awaitable<void>)> spawn;
};

// Installs READY, RESUMED and AUTH_SESSION_CHANGE.
void installConnectionDispatchHandlers(GatewayDispatcher& dispatcher,
                                       ConnectionDispatchTargets targets,
                                       Logger logger = Logger("GatewayDispatcher"));

}  // namespace nerix
