/*
 * Converts ids between 64-bit values and their strict decimal text.
 */
#include "snowflake/Snowflake.hpp"

#include <charconv>

namespace nerix {

std::optional<Snowflake> Snowflake::parse(std::string_view text) {
  // Twenty digits is the length of the largest 64-bit value; from_chars rejects signs and
  // overflow.
  if (text.empty() || text.size() > 20) return std::nullopt;
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return Snowflake(value);
}

std::string Snowflake::toString() const {
  char buffer[24];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value_);
  return std::string(buffer, ptr);
}

}  // namespace nerix
