#pragma once

#include <boost/json/object.hpp>

#include "stores/RuntimeConfigStore.hpp"

// Runtime snapshots as the session layer carries them: the JSON object a runtime configuration
// serialises to.
namespace nerix::RuntimeSnapshotUtils {

boost::json::object takeSnapshot(const RuntimeConfigStore& store);

// The configuration a snapshot describes; fields that are missing or malformed keep the value
// they have in `base`.
RuntimeConfig fromSnapshot(const boost::json::object& snapshot, const RuntimeConfig& base);

// Points the store (and with it the REST client) at the snapshot's instance.
void applySnapshot(RuntimeConfigStore& store, const boost::json::object& snapshot);

}  // namespace nerix::RuntimeSnapshotUtils
