#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snowflake/Snowflake.hpp"

// Reading and ordering ids, both as integers and as the decimal text the wire carries.
namespace nerix::SnowflakeUtils {

inline constexpr std::int64_t MAX_SEQUENCE = 4095;

// (timestamp - epoch) << 22 | workerId << 12 | sequence. Throws std::invalid_argument for a
// worker id outside 0..1023, a sequence outside 0..4095 or a time before the epoch.
Snowflake composeSnowflake(std::int64_t timestampMs, std::int64_t workerId = 0,
                           std::int64_t sequence = 0);

// Unix milliseconds of an id given as text; nullopt when the text is not an id.
std::optional<std::int64_t> snowflakeTimestamp(std::string_view id);

// The smallest id of the given millisecond, as text; "0" at or before the epoch.
std::string snowflakeFromTimestamp(std::int64_t timestampMs);

// An id strictly smaller than every id made in the same millisecond as `id`; "0" when `id` is
// not an id.
std::string snowflakeBefore(std::string_view id);

// Orders ids given as text: the longer text is the greater, equal lengths compare lexically.
// An absent id is smaller than any present one. Returns -1, 0 or 1.
int compareSnowflakes(std::optional<std::string_view> a, std::optional<std::string_view> b);

// True for a present id whose value is above zero.
bool isValidSnowflake(std::optional<std::string_view> id);

// Milliseconds since the id was made; 0 for text that is not an id.
std::int64_t snowflakeAge(std::string_view id, std::int64_t nowMs);

// Unix milliseconds of the id against the given epoch (decimal text; default the Nerix epoch);
// `nowMs` when the id or the epoch does not parse.
std::int64_t snowflakeDate(std::string_view id, std::int64_t nowMs,
                           std::optional<std::string_view> epoch = std::nullopt);

// A copy of the records sorted by their `id` member, newest (greatest) first.
template <typename Record>
std::vector<Record> sortNewestFirst(std::vector<Record> records) {
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    if constexpr (std::is_same_v<std::decay_t<decltype(a.id)>, Snowflake>) {
      return a.id > b.id;
    } else {
      return compareSnowflakes(std::string_view(a.id), std::string_view(b.id)) > 0;
    }
  });
  return records;
}

}  // namespace nerix::SnowflakeUtils
