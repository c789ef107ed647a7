#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>

#include "lib/ChangeNotifier.hpp"

namespace nerix {

class StorePersistence;

// Where the user last was (a channel path or a special page), saved across starts so that the
// client can open there again once it is ready.
class LocationStore {
 public:
  // Restores `lastLocation` and `lastMobileLayoutState` from, and saves them to, `persistence`
  // when one is given. A saved location that is not a path of this origin is dropped.
  explicit LocationStore(StorePersistence* persistence = nullptr);
  ~LocationStore();
  LocationStore(const LocationStore&) = delete;
  LocationStore& operator=(const LocationStore&) = delete;

  const std::optional<std::string>& lastLocation() const { return lastLocation_; }
  // Kept as saved: the desktop window has no narrow mobile layout of its own.
  const boost::json::value& lastMobileLayoutState() const { return lastMobileLayoutState_; }

  // Ignored unless `path` is a path of this origin.
  void saveLocation(std::string path);
  void clearLocation();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  StorePersistence* persistence_;
  std::optional<std::string> lastLocation_;
  boost::json::value lastMobileLayoutState_;
  ChangeNotifier changes_;
};

}  // namespace nerix
