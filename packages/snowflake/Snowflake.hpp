#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nerix {

// Milliseconds between the Unix epoch and the Nerix epoch (2015-01-01T00:00:00Z).
inline constexpr std::int64_t SNOWFLAKE_EPOCH = 1420070400000;

// The 64-bit id of every entity. Inside the client it is an integer; on the wire and in storage
// it is its decimal text without leading zeros. The value 0 is the null id.
class Snowflake {
 public:
  constexpr Snowflake() = default;
  constexpr explicit Snowflake(std::uint64_t value) : value_(value) {}

  // Strict decimal parse: digits only, no sign, no blanks, no leading zeros (except "0"), and
  // within 64 bits. Anything else is not an id.
  static std::optional<Snowflake> parse(std::string_view text);

  constexpr std::uint64_t value() const { return value_; }
  constexpr bool isNull() const { return value_ == 0; }
  // Unix milliseconds of the id's creation.
  constexpr std::int64_t timestamp() const {
    return static_cast<std::int64_t>(value_ >> 22) + SNOWFLAKE_EPOCH;
  }
  constexpr std::uint32_t workerId() const {
    return static_cast<std::uint32_t>((value_ >> 12) & 0x3FF);
  }
  constexpr std::uint32_t sequence() const { return static_cast<std::uint32_t>(value_ & 0xFFF); }

  std::string toString() const;

  constexpr auto operator<=>(const Snowflake&) const = default;

 private:
  std::uint64_t value_ = 0;
};

}  // namespace nerix

template <>
struct std::hash<nerix::Snowflake> {
  std::size_t operator()(const nerix::Snowflake& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value());
  }
};
