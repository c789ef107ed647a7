/*
 * Holds developer overrides in a sorted map, registered with StorePersistence under the limit
 * override key. Its version comes from the key registry, or is 1 when the key is not listed.
 * Setters notify only on a real change, which is when persistence sees something to save.
 */
#include "stores/LimitOverrideStore.hpp"

#include <cmath>

#include "lib/StorageKeys.hpp"

namespace nerix {

LimitOverrideStore::LimitOverrideStore(StorePersistence& persistence) : persistence_(persistence) {
  const auto spec = StorageKeys::findPersistedStore(StorageKeys::LIMIT_OVERRIDE_STORE);
  persistence_.registerStore(std::string(StorageKeys::LIMIT_OVERRIDE_STORE), changes_,
                             {persistMap("overrides", overrides_)}, spec ? spec->version : 1);
}

LimitOverrideStore::~LimitOverrideStore() {
  // Unregisters under the same key the constructor used.
  persistence_.unregisterStore(StorageKeys::LIMIT_OVERRIDE_STORE);
}

std::optional<double> LimitOverrideStore::getOverride(std::string_view key) const {
  const auto found = overrides_.find(key);
  if (found == overrides_.end()) return std::nullopt;
  return found->second;
}

void LimitOverrideStore::setOverride(std::string_view key, std::optional<double> value) {
  if (!value) {
    clearOverride(key);
    return;
  }
  // NaN and infinities are dropped silently, and an existing override for the key is kept.
  if (!std::isfinite(*value)) return;
  const auto found = overrides_.find(key);
  // Setting the value already stored is a no-op and sends no notification.
  if (found != overrides_.end() && found->second == *value) return;
  overrides_.insert_or_assign(std::string(key), *value);
  changes_.notifyChanged();
}

void LimitOverrideStore::clearOverride(std::string_view key) {
  const auto found = overrides_.find(key);
  if (found == overrides_.end()) return;
  overrides_.erase(found);
  changes_.notifyChanged();
}

void LimitOverrideStore::clearAll() {
  if (overrides_.empty()) return;
  overrides_.clear();
  changes_.notifyChanged();
}

}  // namespace nerix
