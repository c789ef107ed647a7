#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string_view>

#include "snowflake/Snowflake.hpp"

namespace nerix {

// The id in a payload's string member `key`; nothing when the payload is not an object or the
// member is missing, not a string or not an id.
inline std::optional<Snowflake> snowflakeMember(const boost::json::value& payload,
                                                std::string_view key) {
  const auto* object = payload.if_object();
  const auto* member = object ? object->if_contains(key) : nullptr;
  if (!member || !member->is_string()) return std::nullopt;
  return Snowflake::parse(member->get_string());
}

}  // namespace nerix
