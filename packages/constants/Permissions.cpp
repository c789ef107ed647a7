/*
 * Parses the decimal wire text of a permission set.
 */
#include "constants/Permissions.hpp"

#include <charconv>

namespace nerix::Permissions {

std::optional<PermissionSet> parsePermissionSet(std::string_view text) {
  PermissionSet value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  // from_chars rejects a sign or spaces, overflow past 2^64−1 gives an error, and ptr != end
  // rejects trailing text: "8" gives 8, while "8a" and "-8" give nullopt.
  if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

}  // namespace nerix::Permissions
