/*
 * Tests RecordReader's ISO time parser and its typed member readers. Good values are read back as
 * times, permissions, snowflakes and strings. Null, empty and absent members are told apart. Each
 * bad member raises a JsonTypeError whose message names that member in quotes.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "records/RecordReader.hpp"

namespace nerix {
namespace {

TEST(RecordReader, ParsesIsoTimes) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  // 2015-01-01T00:00:00Z is 1420070400000 ms. Fractions are truncated to milliseconds, so .123456
  // gives 123. Offsets are subtracted, so 02:00+02:00 lands on 00:00Z, and an offset without a
  // colon, -0500, is accepted. A time with no zone is read as UTC, and times before 1970 go
  // negative. A date alone, month 13, an unknown zone letter and an empty fraction all give
  // nullopt.
  const Case cases[] = {
      {"2015-01-01T00:00:00Z", 1420070400000},
      {"2015-01-01T00:00:00.001Z", 1420070400001},
      {"2015-01-01T00:00:00.123456+00:00", 1420070400123},
      {"2015-01-01T02:00:00+02:00", 1420070400000},
      {"2014-12-31T19:00:00-0500", 1420070400000},
      {"2000-03-01T00:00:00", 951868800000},
      {"1969-12-31T23:59:59.999Z", -1},
      {"2015-01-01", std::nullopt},
      {"2015-13-01T00:00:00Z", std::nullopt},
      {"2015-01-01T00:00:00Q", std::nullopt},
      {"2015-01-01T00:00:00.Z", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIsoTime(c.text), c.expected) << c.text;
}

TEST(RecordReader, ReadsRecordMembersAndNamesTheBadOne) {
  const auto payload = boost::json::parse(R"({
    "when": "2015-01-01T00:00:00Z", "empty_when": "", "no_when": null,
    "perms": "15772633886359551", "perm_number": 8, "ids": ["1", "2"], "words": ["a"],
    "bad_when": "soon", "bad_perms": "-1", "bad_ids": ["x"], "big": 4294967296
  })");
  // Test is the label the reader is given alongside the payload.
  const RecordReader reader(payload, "Test");
  EXPECT_EQ(reader.time("when").value(), 1420070400000);
  // An empty string and null both count as null, while a key that is not there counts as absent.
  EXPECT_TRUE(reader.time("empty_when").isNull());
  EXPECT_TRUE(reader.time("no_when").isNull());
  EXPECT_TRUE(reader.time("absent").isAbsent());
  // Permissions are accepted as a decimal string or as a JSON number.
  EXPECT_EQ(reader.permissions("perms").value(), 15772633886359551ull);
  EXPECT_EQ(reader.permissions("perm_number").value(), 8u);
  EXPECT_EQ(reader.snowflakes("ids").value(), (std::vector<Snowflake>{Snowflake(1), Snowflake(2)}));
  EXPECT_EQ(reader.strings("words").value(), std::vector<std::string>{"a"});

  const char* bad[] = {"bad_when", "bad_perms", "bad_ids", "big"};
  for (const auto* key : bad) {
    try {
      if (std::string_view(key) == "bad_when") reader.time(key);
      if (std::string_view(key) == "bad_perms") reader.permissions(key);
      if (std::string_view(key) == "bad_ids") reader.snowflakes(key);
      // 4294967296 is 2^32, outside the int32 range, so it is rejected rather than wrapped.
      if (std::string_view(key) == "big") reader.int32(key);
      ADD_FAILURE() << key << " was accepted";
    } catch (const JsonTypeError& error) {
      // The error text must contain the key in double quotes.
      EXPECT_NE(std::string(error.what()).find(std::string("\"") + key + "\""), std::string::npos)
          << error.what();
    }
  }
  // A reader can only wrap an object, so a plain number is rejected at construction.
  EXPECT_THROW(RecordReader(boost::json::value(3), "Test"), JsonTypeError);
}

}  // namespace
}  // namespace nerix
