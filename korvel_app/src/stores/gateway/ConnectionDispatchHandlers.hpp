#pragma once

#include "lib/CoroutineScope.hpp"
#include "lib/Logger.hpp"
#include "stores/gateway/EntityStoreSet.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"

namespace nerix {

class AccountManager;
class AuthenticationStore;
class AuthSessionStore;
class InitializationStore;
class MessageReactionsStore;
class TypingStore;
class MessageStore;

// The stores the connection's own events reach.
struct ConnectionDispatchTargets {
  AccountManager& accountManager;
  AuthenticationStore& authentication;
  AuthSessionStore& authSessions;
  InitializationStore& initialization;
  // The stores READY fills.
  EntityStoreSet& entities;
  MessageStore& messages;
  // Who reacted with what: READY empties it.
  MessageReactionsStore& reactions;
  // Who types: nobody, once the connection opens again.
  TypingStore& typing;
  // Runs the account's display-data update in the background.
  CoroutineScope& scope;
};

// Installs READY, RESUMED and AUTH_SESSION_CHANGE.
void installConnectionDispatchHandlers(GatewayDispatcher& dispatcher,
                                       ConnectionDispatchTargets targets,
                                       Logger logger = Logger("GatewayDispatcher"));

}  // namespace nerix
