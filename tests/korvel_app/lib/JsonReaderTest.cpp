/*
 * Checks the reader's three-state member reads (absent, null, value) and how applyTo turns them
 * into updates. It also checks strict typing: integers must be whole and in range, snowflakes must
 * be canonical decimal strings, and each mismatch throws JsonTypeError naming the context, the
 * member and the actual type.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "lib/JsonReader.hpp"

namespace nerix {
namespace {

TEST(JsonReader, KeepsTheThreeStatesOfAMember) {
  const auto payload = boost::json::parse(R"({"nick":null,"topic":"hi"})");
  // The second argument is the context that prefixes every error message, as the READY message
  // below shows.
  const auto reader = JsonReader::of(payload, "CHANNEL_UPDATE");
  const auto absent = reader.string("name");
  const auto null = reader.string("nick");
  const auto value = reader.string("topic");
  EXPECT_TRUE(absent.isAbsent());
  EXPECT_TRUE(null.isNull());
  ASSERT_TRUE(value.hasValue());
  EXPECT_EQ(value.value(), "hi");
  // Updates: absent keeps, null clears, a value replaces.
  const std::optional<std::string> current = "old";
  EXPECT_EQ(absent.applyTo(current), "old");
  EXPECT_EQ(null.applyTo(current), std::nullopt);
  EXPECT_EQ(value.applyTo(current), "hi");
}

TEST(JsonReader, ReadsNumbersAndIdsStrictly) {
  const auto payload = boost::json::parse(R"({
    "int": 42, "whole_double": 3.0, "fraction": 1.5, "text_number": "12",
    "huge": 18446744073709551615, "id": "175928847299117063", "numeric_id": 175928847299117063,
    "padded_id": "0175", "flag": true
  })");
  const auto reader = JsonReader::of(payload, "READY");
  EXPECT_EQ(reader.integer("int").value(), 42);
  // 3.0 is accepted because it is whole; 1.5 and the string "12" are not.
  EXPECT_EQ(reader.integer("whole_double").value(), 3);
  EXPECT_EQ(reader.snowflake("id").value(), Snowflake(175928847299117063ull));
  EXPECT_TRUE(reader.boolean("flag").value());
  EXPECT_THROW(reader.integer("fraction"), JsonTypeError);
  EXPECT_THROW(reader.integer("text_number"), JsonTypeError);
  // 18446744073709551615, the largest unsigned 64-bit value, is refused rather than wrapped.
  EXPECT_THROW(reader.integer("huge"), JsonTypeError);
  // A snowflake must be a string; the same value given as a JSON number is refused.
  EXPECT_THROW(reader.snowflake("numeric_id"), JsonTypeError);
  // A leading zero makes "0175" non-canonical, so it is refused.
  EXPECT_THROW(reader.snowflake("padded_id"), JsonTypeError);
  EXPECT_THROW(reader.string("flag"), JsonTypeError);
  EXPECT_THROW(reader.requireString("missing"), JsonTypeError);
  try {
    reader.boolean("int");
    FAIL();
  } catch (const JsonTypeError& error) {
    EXPECT_STREQ(error.what(), "READY: member \"int\" must be a boolean, got number");
  }
  // of accepts only an object at the top level; an array throws.
  EXPECT_THROW(JsonReader::of(boost::json::parse("[1]"), "READY"), JsonTypeError);
}

}  // namespace
}  // namespace nerix
