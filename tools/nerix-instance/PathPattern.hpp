#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace nerix::instance {

// Matches a request path against a pattern of "/"-separated segments where "*" stands for
// exactly one segment and a final "**" for any remainder (including nothing). Returns the
// segments matched by "*", in order, or nothing when the path does not match.
std::optional<std::vector<std::string_view>> matchPath(std::string_view pattern,
                                                       std::string_view path);

}  // namespace nerix::instance
