#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>

#include "limits/LimitConfig.hpp"

namespace nerix {

// The limits of a discovery document, with the defaults hash the instance compared its rules
// against when it sent them in wire version 2.
struct ProcessedLimits {
  LimitConfig config;
  std::optional<std::string> defaultsHash;
};

// Reads the `limits` member of a discovery document (`document.if_contains("limits")`: nullptr
// when the member is absent). Absent or null gives the empty configuration. Version 2 with a
// `defaultsHash` is expanded: each rule's `overrides` are laid over the whole base table. Anything
// else is read as the client's form. Malformed members are skipped; nothing here throws on bad
// input.
ProcessedLimits processLimits(const boost::json::value* limits);

// Reads and normalises a configuration in the client's form (a saved snapshot's, for example):
// missing lists become empty, rules that are not objects or whose filters can't be read are
// dropped, and limit values that are not numbers are dropped key by key.
LimitConfig readLimitConfig(const boost::json::value& value);

// The client's form as JSON, readable by readLimitConfig. Values that are not finite are left
// out, since JSON can't hold them.
boost::json::value limitConfigToJson(const LimitConfig& config);

}  // namespace nerix
