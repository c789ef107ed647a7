/*
 * Keeps the last visited path and the mobile layout state. When a persistence object is given, it
 * registers both as properties with a getter for saving and a setter for restoring. Without
 * persistence the values live only in memory.
 */
#include "stores/LocationStore.hpp"

#include "lib/NerixError.hpp"
#include "lib/StorageKeys.hpp"
#include "lib/StorePersistence.hpp"
#include "lib/router/Location.hpp"

namespace nerix {

LocationStore::LocationStore(StorePersistence* persistence) : persistence_(persistence) {
  if (!persistence_) return;
  std::vector<PersistedProperty> properties;
  properties.push_back(
      {"lastLocation",
       [this] {
         // No location is saved as JSON null, which the restore setter turns back into an empty
         // optional.
         return lastLocation_ ? boost::json::value(*lastLocation_) : boost::json::value(nullptr);
       },
       [this](const boost::json::value& saved) {
         if (saved.is_null()) {
           lastLocation_.reset();
           return;
         }
         // A saved value that is neither null nor a same-origin path string throws JsonTypeError
         // out of the restore setter.
         if (!saved.is_string() || !LocationUtils::isSameOriginPath(saved.get_string())) {
           throw JsonTypeError("lastLocation must be a path of this origin");
         }
         lastLocation_ = std::string(saved.get_string());
       }});
  properties.push_back(
      {"lastMobileLayoutState", [this] { return lastMobileLayoutState_; },
       [this](const boost::json::value& saved) { lastMobileLayoutState_ = saved; }});
  persistence_->registerStore(std::string(StorageKeys::LOCATION_STORE), changes_,
                              std::move(properties));
}

LocationStore::~LocationStore() {
  if (persistence_) persistence_->unregisterStore(StorageKeys::LOCATION_STORE);
}

void LocationStore::saveLocation(std::string path) {
  // A rejected path or an unchanged one returns before notifying, so nothing is saved again.
  if (!LocationUtils::isSameOriginPath(path) || lastLocation_ == path) return;
  lastLocation_ = std::move(path);
  changes_.notifyChanged();
}

void LocationStore::clearLocation() {
  if (!lastLocation_) return;
  lastLocation_.reset();
  changes_.notifyChanged();
}

}  // namespace nerix
