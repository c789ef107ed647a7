/*
 * Checks Snowflake parsing and field decoding and the SnowflakeUtils helpers that work on decimal
 * id text: composing from parts, building ids from timestamps, comparing, validating, reading
 * times back and sorting records newest first. The cases pin accepted text to canonical unsigned
 * decimal within 64 bits, which is what lets ids be compared by length and then by text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "snowflake/Snowflake.hpp"
#include "snowflake/SnowflakeUtils.hpp"

namespace nerix {
namespace {

using namespace SnowflakeUtils;

TEST(Snowflake, ParsesOnlyCanonicalDecimalText) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  // Accepted text is exactly what toString prints back: no sign, no spaces, no leading zero except
  // for "0" itself, no exponent, and nothing above 18446744073709551615.
  const std::vector<Case> cases = {
      {"0", 0},
      {"4194304", 4194304},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},  // one past 64 bits
      {"", std::nullopt},
      {"007", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12x4", std::nullopt},
      {"abc", std::nullopt},
      {"1e3", std::nullopt},
      {"123456789012345678901", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = Snowflake::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->value(), *c.value) << c.text;
      EXPECT_EQ(parsed->toString(), c.text);
    }
  }
}

TEST(Snowflake, DecodesLayout) {
  // 1023 and 4095 are the largest worker id and sequence composeSnowflake accepts, so they fill
  // their fields and must come back unchanged.
  const auto id = composeSnowflake(SNOWFLAKE_EPOCH + 123456, 1023, 4095);
  EXPECT_EQ(id.timestamp(), SNOWFLAKE_EPOCH + 123456);
  EXPECT_EQ(id.workerId(), 1023u);
  EXPECT_EQ(id.sequence(), 4095u);
  // Values above 53 bits stay exact.
  const auto large = Snowflake::parse("1152921504606846977");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->toString(), "1152921504606846977");
}

TEST(SnowflakeUtils, ComposeRejectsOutOfRangeParts) {
  EXPECT_THROW(
      {
        try {
          composeSnowflake(SNOWFLAKE_EPOCH, 1024, 0);
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "Worker ID must be between 0 and 1023");
          throw;
        }
      },
      std::invalid_argument);
  EXPECT_THROW(
      {
        try {
          composeSnowflake(SNOWFLAKE_EPOCH, 0, 4096);
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "Sequence must be between 0 and 4095");
          throw;
        }
      },
      std::invalid_argument);
  EXPECT_THROW(composeSnowflake(SNOWFLAKE_EPOCH, 0, -1), std::invalid_argument);
  EXPECT_THROW(
      {
        try {
          composeSnowflake(SNOWFLAKE_EPOCH - 1);
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "Timestamp must be on or after the Nerix epoch");
          throw;
        }
      },
      std::invalid_argument);
  // The smallest accepted parts, the epoch with worker 0 and sequence 0, compose to the value 0.
  EXPECT_EQ(composeSnowflake(SNOWFLAKE_EPOCH).value(), 0u);
}

TEST(SnowflakeUtils, FromTimestampAndBefore) {
  EXPECT_EQ(snowflakeFromTimestamp(SNOWFLAKE_EPOCH), "0");
  // Unlike composeSnowflake, a timestamp before the epoch is not rejected here; it gives "0".
  EXPECT_EQ(snowflakeFromTimestamp(0), "0");
  // One millisecond past the epoch is 4194304, that is 1 << 22: the timestamp sits above the 22
  // bits that hold the worker id and sequence.
  EXPECT_EQ(snowflakeFromTimestamp(SNOWFLAKE_EPOCH + 1), "4194304");

  const auto id = composeSnowflake(SNOWFLAKE_EPOCH + 500, 7, 99).toString();
  // For an id at EPOCH + 500 with any worker and sequence, the result is the smallest id of EPOCH
  // + 499.
  const auto before = snowflakeBefore(id);
  EXPECT_EQ(before, snowflakeFromTimestamp(SNOWFLAKE_EPOCH + 499));
  // Strictly smaller than the smallest id of the same millisecond.
  EXPECT_LT(compareSnowflakes(before, snowflakeFromTimestamp(SNOWFLAKE_EPOCH + 500)), 0);
  EXPECT_EQ(snowflakeBefore("abc"), "0");
}

TEST(SnowflakeUtils, CompareOrdersByLengthThenText) {
  struct Case {
    std::optional<std::string_view> a, b;
    int expected;
  };
  // "99" is shorter than "100" and so smaller, though it sorts after it as plain text; an absent
  // id orders before any present one.
  const std::vector<Case> cases = {
      {"99", "100", -1},  // lexically greater, numerically smaller
      {"100", "99", 1},       {"123", "123", 0},
      {"124", "123", 1},      {std::nullopt, std::nullopt, 0},
      {"1", std::nullopt, 1}, {std::nullopt, "1", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareSnowflakes(c.a, c.b), c.expected)
        << c.a.value_or("<absent>") << " vs " << c.b.value_or("<absent>");
  }
}

TEST(SnowflakeUtils, ValidityTimestampAgeAndDate) {
  EXPECT_FALSE(snowflakeTimestamp("abc"));
  EXPECT_EQ(snowflakeAge("abc", 5'000'000'000'000), 0);
  // "0" parses but does not count as a valid id, and an absent one is invalid too.
  EXPECT_FALSE(isValidSnowflake("0"));
  EXPECT_FALSE(isValidSnowflake(std::nullopt));
  EXPECT_FALSE(isValidSnowflake("abc"));
  EXPECT_TRUE(isValidSnowflake("4194304"));

  const auto id = snowflakeFromTimestamp(1'700'000'000'000);
  EXPECT_EQ(snowflakeTimestamp(id), 1'700'000'000'000);
  EXPECT_EQ(snowflakeAge(id, 1'700'000'001'000), 1000);
  EXPECT_EQ(snowflakeDate(id, 42), 1'700'000'000'000);
  // With a third argument of "0" the expected result is the timestamp less SNOWFLAKE_EPOCH; with
  // "epoch" it is the fallback 42.
  EXPECT_EQ(snowflakeDate(id, 42, "0"), 1'700'000'000'000 - SNOWFLAKE_EPOCH);
  EXPECT_EQ(snowflakeDate("x", 42), 42);
  EXPECT_EQ(snowflakeDate(id, 42, "epoch"), 42);
}

TEST(SnowflakeUtils, SortNewestFirstHandlesTextOfDifferentLengths) {
  struct Record {
    std::string id;
  };
  // Ids of different lengths still sort by value: "1000" comes before "100", "99" and "5".
  const auto sorted = sortNewestFirst(std::vector<Record>{{"99"}, {"1000"}, {"100"}, {"5"}});
  std::vector<std::string> ids;
  for (const auto& r : sorted) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"1000", "100", "99", "5"}));

  struct TypedRecord {
    Snowflake id;
  };
  const auto typed = sortNewestFirst(std::vector<TypedRecord>{{Snowflake(3)}, {Snowflake(10)}});
  EXPECT_EQ(typed.front().id, Snowflake(10));
}

}  // namespace
}  // namespace nerix
