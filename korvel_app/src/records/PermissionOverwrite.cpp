/*
 * Reads, updates and writes a single channel permission overwrite, using the same keys that toJSON
 * writes back.
 */
#include "records/PermissionOverwrite.hpp"

#include <string>

#include "records/RecordReader.hpp"

namespace nerix {

PermissionOverwrite PermissionOverwrite::fromJson(const boost::json::value& payload) {
  const RecordReader reader(payload, "PermissionOverwrite");
  // id is required. A missing type means ROLE, and a missing allow or deny means no bits.
  return PermissionOverwrite(reader.requireSnowflake("id"), reader.int32("type").valueOr(ROLE),
                             reader.permissions("allow").valueOr(0),
                             reader.permissions("deny").valueOr(0));
}

PermissionOverwrite PermissionOverwrite::withUpdates(const boost::json::value& partial) const {
  const RecordReader reader(partial, "PermissionOverwrite update");
  PermissionOverwrite next = *this;
  // id is never updated, so an update always applies to the same role or member.
  updateValue(next.type_, reader.int32("type"));
  updateValue(next.allow_, reader.permissions("allow"));
  updateValue(next.deny_, reader.permissions("deny"));
  return next;
}

boost::json::object PermissionOverwrite::toJSON() const {
  boost::json::object out;
  out["id"] = id_.toString();
  out["type"] = type_;
  // Permission sets are written as decimal strings via std::to_string.
  out["allow"] = std::to_string(allow_);
  out["deny"] = std::to_string(deny_);
  return out;
}

}  // namespace nerix
