#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nerix::markdown {

// An IPv6 address as a link host carries it, between the brackets, parsed and written the way
// browsers do: eight 16-bit pieces, "::" for the first longest run of two or more zero pieces,
// lower-case hexadecimal without leading zeros. A dotted IPv4 tail is read but written as hex.
class Ipv6Address {
 public:
  // The text between the brackets; none when it is not a valid address (zone ids included).
  static std::optional<Ipv6Address> parse(std::string_view text);

  std::string toString() const;

 private:
  std::array<std::uint16_t, 8> pieces_{};
};

}  // namespace nerix::markdown
