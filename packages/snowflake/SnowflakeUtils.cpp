/*
 * Helpers that build ids from parts and read, compare and date ids given as decimal text. Text
 * goes through Snowflake::parse, so anything that is not a strict decimal id counts as absent. In
 * that case each helper falls back to its own default: "0", 0 or nowMs.
 */
#include "snowflake/SnowflakeUtils.hpp"

#include <charconv>
#include <stdexcept>

#include "snowflake/SnowflakeGenerator.hpp"

namespace nerix::SnowflakeUtils {
namespace {

// Unlike Snowflake::parse, this reads a signed value, so a custom epoch may be negative; leading
// zeros are accepted.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

Snowflake composeSnowflake(std::int64_t timestampMs, std::int64_t workerId, std::int64_t sequence) {
  if (workerId < 0 || workerId > SnowflakeGenerator::MAX_WORKER_ID) {
    throw std::invalid_argument("Worker ID must be between 0 and " +
                                std::to_string(SnowflakeGenerator::MAX_WORKER_ID));
  }
  if (sequence < 0 || sequence > MAX_SEQUENCE) {
    throw std::invalid_argument("Sequence must be between 0 and " + std::to_string(MAX_SEQUENCE));
  }
  if (timestampMs < SNOWFLAKE_EPOCH) {
    throw std::invalid_argument("Timestamp must be on or after the Nerix epoch");
  }
  // Example: SNOWFLAKE_EPOCH + 1 with worker 0 and sequence 0 gives 1 << 22 = 4194304.
  const auto t = static_cast<std::uint64_t>(timestampMs - SNOWFLAKE_EPOCH);
  return Snowflake((t << 22) | (static_cast<std::uint64_t>(workerId) << 12) |
                   static_cast<std::uint64_t>(sequence));
}

std::optional<std::int64_t> snowflakeTimestamp(std::string_view id) {
  const auto parsed = Snowflake::parse(id);
  if (!parsed) return std::nullopt;
  return parsed->timestamp();
}

std::string snowflakeFromTimestamp(std::int64_t timestampMs) {
  // A time before the epoch would make composeSnowflake throw; the epoch itself composes to 0
  // anyway.
  if (timestampMs <= SNOWFLAKE_EPOCH) return "0";
  return composeSnowflake(timestampMs).toString();
}

std::string snowflakeBefore(std::string_view id) {
  const auto timestamp = snowflakeTimestamp(id);
  if (!timestamp) return "0";
  // The smallest id of the previous millisecond has lower time bits than any id from the
  // millisecond of `id`.
  return snowflakeFromTimestamp(*timestamp - 1);
}

int compareSnowflakes(std::optional<std::string_view> a, std::optional<std::string_view> b) {
  if (!a && !b) return 0;
  if (!b) return 1;
  if (!a) return -1;
  // For decimal text without leading zeros, more digits means a larger value, so "99" < "100";
  // equal lengths compare digit by digit.
  if (a->size() != b->size()) return a->size() > b->size() ? 1 : -1;
  const int order = a->compare(*b);
  return order == 0 ? 0 : (order > 0 ? 1 : -1);
}

bool isValidSnowflake(std::optional<std::string_view> id) {
  if (!id) return false;
  const auto parsed = Snowflake::parse(*id);
  // Parses the text but rejects the null id "0".
  return parsed && !parsed->isNull();
}

std::int64_t snowflakeAge(std::string_view id, std::int64_t nowMs) {
  const auto timestamp = snowflakeTimestamp(id);
  return timestamp ? nowMs - *timestamp : 0;
}

std::int64_t snowflakeDate(std::string_view id, std::int64_t nowMs,
                           std::optional<std::string_view> epoch) {
  const auto parsed = Snowflake::parse(id);
  const auto epochMs = epoch ? parseInteger(*epoch) : std::optional<std::int64_t>(SNOWFLAKE_EPOCH);
  if (!parsed || !epochMs) return nowMs;
  // Only the time bits are used, added to the chosen epoch instead of SNOWFLAKE_EPOCH.
  return static_cast<std::int64_t>(parsed->value() >> 22) + *epochMs;
}

}  // namespace nerix::SnowflakeUtils
