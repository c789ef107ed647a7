#pragma once

#include <optional>
#include <string>

#include "snowflake/Snowflake.hpp"

namespace nerix::markdown {

// The id a node's attribute names, when it is a well-formed snowflake.
inline std::optional<Snowflake> attributeId(const std::optional<std::string>& text) {
  return text ? Snowflake::parse(*text) : std::nullopt;
}

}  // namespace nerix::markdown
