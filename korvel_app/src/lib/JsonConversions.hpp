/*
 * Makes Boost.JSON's value_from and value_to carry Snowflake ids as their decimal text, so ids
 * always serialise as strings.
 */
#pragma once

#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>

#include "lib/NerixError.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// Ids convert to and from their decimal text.
inline void tag_invoke(const boost::json::value_from_tag&, boost::json::value& out,
                       const Snowflake& id) {
  out = id.toString();
}

inline Snowflake tag_invoke(const boost::json::value_to_tag<Snowflake>&,
                            const boost::json::value& value) {
  const auto* text = value.if_string();
  // A non-string skips parsing and leaves parsed empty, so numbers and unparsable strings reach
  // the same error.
  const auto parsed = text ? Snowflake::parse(*text) : std::nullopt;
  if (!parsed) throw JsonTypeError("expected an id string");
  return *parsed;
}

}  // namespace nerix
