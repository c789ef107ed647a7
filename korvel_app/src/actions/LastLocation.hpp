#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "lib/ChangeNotifier.hpp"
#include "lib/CoalescedTask.hpp"
#include "lib/Logger.hpp"

namespace nerix {

class InitializationStore;
class LocationStore;
class Router;
class SessionManager;

// Saves where a signed-in user is (a channel path or a special page) and, once per start, takes
// the user back there: when the first picture of the account is ready and the client still
// shows "/channels/@me", a different saved location opens instead. Nothing is saved before
// that decision, so the start address cannot overwrite the location it would restore. It runs
// after the changes it follows, once the operation that made them (READY) is complete.
class LastLocation {
 public:
  LastLocation(boost::asio::any_io_executor executor, Router& router, LocationStore& locations,
               SessionManager& session, InitializationStore& initialization,
               Logger logger = Logger("LastLocation"));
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
  CoalescedTask task_;
  ChangeNotifier::Subscription routerChanges_;
  ChangeNotifier::Subscription sessionChanges_;
  ChangeNotifier::Subscription initializationChanges_;
};

}  // namespace nerix
