/*
 * Converts between a RuntimeConfigStore's configuration and its JSON snapshot, and applies a
 * snapshot on top of the store's current configuration.
 */
#include "stores/RuntimeSnapshotUtils.hpp"

#include "lib/Logger.hpp"

namespace nerix::RuntimeSnapshotUtils {

boost::json::object takeSnapshot(const RuntimeConfigStore& store) {
  return store.getSnapshot().toJson();
}

RuntimeConfig fromSnapshot(const boost::json::object& snapshot, const RuntimeConfig& base) {
  RuntimeConfig config = base;
  // Only known field names are read, so extra keys are ignored; a field that fails to parse is
  // logged and keeps its base value.
  for (const auto& name : RuntimeConfig::fieldNames()) {
    const auto* value = snapshot.if_contains(name);
    if (!value) continue;
    try {
      config.setFieldFromJson(name, *value);
    } catch (const std::exception& error) {
      Logger("RuntimeConfigStore").warn("Ignoring the snapshot's " + name + ":", error);
    }
  }
  return config;
}

void applySnapshot(RuntimeConfigStore& store, const boost::json::object& snapshot) {
  store.applySnapshot(fromSnapshot(snapshot, store.getSnapshot()));
}

}  // namespace nerix::RuntimeSnapshotUtils
