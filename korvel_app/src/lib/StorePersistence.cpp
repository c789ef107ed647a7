/*
 * Persists registered stores as one JSON record each in app storage. registerStore restores the
 * saved record into the properties through restore, then keeps the registration in a map keyed by
 * store name, subscribes to the store's changes and writes the record at once with save. A saved
 * record whose metadata version differs from the registration's is deleted rather than read. Each
 * save rebuilds the whole record from all properties and writes it only when its text differs from
 * what is stored.
 */
#include "lib/StorePersistence.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace nerix {

bool StorePersistence::registerStore(const std::string& key, ChangeNotifier& store,
                                     std::vector<PersistedProperty> properties, int version) {
  // A second registration under the same key is refused before anything is read, so the first
  // one's properties stay the ones saved.
  if (registrations_.contains(key)) return false;
  Registration registration{version, std::move(properties), {}};
  try {
    restore(key, registration);
  } catch (const std::exception& error) {
    // The store runs on its defaults and is not saved.
    logger_.error("Failed to hydrate store " + key + ":", error);
    return false;
  }
  auto& entry = registrations_.emplace(key, std::move(registration)).first->second;
  // The callback looks the key up again on each change instead of holding the entry, so it does
  // nothing once the key has been unregistered.
  entry.subscription = store.subscribe([this, key] {
    if (const auto it = registrations_.find(key); it != registrations_.end()) save(key, it->second);
  });
  // Writing right after restoring stores the record with the current version, and with default
  // values for properties the saved record lacked.
  save(key, entry);
  return true;
}

void StorePersistence::unregisterStore(std::string_view key) {
  if (const auto it = registrations_.find(key); it != registrations_.end()) {
    registrations_.erase(it);
  }
}

void StorePersistence::restore(const std::string& key, const Registration& registration) {
  const bool present = storage_.findItem(key) != nullptr;
  const auto saved = storage_.getJSON(key, boost::json::object());
  const auto* record = saved.if_object();
  const boost::json::object empty;
  // A stored value that is not an object is read as an empty record, which has no version and so
  // is removed below.
  if (!record) record = &empty;

  const auto* metadata = record->if_contains(METADATA_MEMBER);
  const auto* metadataObject = metadata ? metadata->if_object() : nullptr;
  const auto* version = metadataObject ? metadataObject->if_contains("version") : nullptr;
  // Compared as doubles, so a saved 1.0 matches version 1; missing or non-numeric metadata counts
  // as a mismatch.
  const bool sameVersion =
      version && version->is_number() &&
      version->to_number<double>() == static_cast<double>(registration.version);
  if (!sameVersion) {
    if (present) storage_.removeItem(key);
    return;
  }
  for (const auto& property : registration.properties) {
    const auto* value = record->if_contains(property.name);
    if (!value) continue;
    try {
      property.restore(*value);
    } catch (const std::exception& error) {
      logger_.warn("Saved property", key + "." + property.name,
                   "has the wrong type; default kept:", error.what());
    }
  }
}

void StorePersistence::save(const std::string& key, const Registration& registration) {
  boost::json::object record;
  for (const auto& property : registration.properties) record[property.name] = property.save();
  record[METADATA_MEMBER] = boost::json::object{{"version", registration.version}};
  const auto text = boost::json::serialize(record);
  // Skipping an unchanged record keeps frequent notifications cheap.
  if (const auto* stored = storage_.findItem(key); stored && *stored == text) return;
  try {
    storage_.setItem(key, text);
  } catch (const std::exception& error) {
    // Not retried: the next change writes the record again.
    logger_.warn("Failed to save store", key + ":", error.what());
  }
}

}  // namespace nerix
