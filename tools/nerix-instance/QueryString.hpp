#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nerix::instance {

// Decoded query parameters; a later value of a name replaces an earlier one. Nothing when the
// query holds a malformed percent escape.
[[nodiscard]] std::optional<std::map<std::string, std::string, std::less<>>> parseQuery(
    std::string_view query);

}  // namespace nerix::instance
