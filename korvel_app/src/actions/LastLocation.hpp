#pragma once

#include "lib/ChangeNotifier.hpp"
#include "lib/Logger.hpp"

namespace nerix {

class InitializationStore;
class LocationStore;
class Router;
class SessionManager;

// Saves where a signed-in user is (a channel path or a special page) and, once per start, takes
// the user back there: when the first picture of the account is ready and the client still
// shows "/channels/@me", a different saved location opens instead. Nothing is saved before
// that decision, so the start address cannot overwrite the location it would restore.
class LastLocation {
 public:
  LastLocation(Router& router, LocationStore& locations, SessionManager& session,
               InitializationStore& initialization, Logger logger = Logger("LastLocation"));
  LastLocation(const LastLocation&) = delete;
  LastLocation& operator=(const LastLocation&) = delete;

  // Whether this start's restore has been decided.
  bool decided() const { return decided_; }

 private:
  void run();

  Router& router_;
  LocationStore& locations_;
  SessionManager& session_;
  InitializationStore& initialization_;
  Logger logger_;
  bool decided_ = false;
  ChangeNotifier::Subscription routerChanges_;
  ChangeNotifier::Subscription sessionChanges_;
  ChangeNotifier::Subscription initializationChanges_;
};

}  // namespace nerix
