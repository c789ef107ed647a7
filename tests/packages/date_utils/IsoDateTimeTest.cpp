/*
 * Checks that epoch milliseconds are formatted as UTC ISO-8601 text with a three-digit millisecond
 * field.
 */
#include <gtest/gtest.h>

#include "date_utils/IsoDateTime.hpp"

namespace nerix {
namespace {

TEST(IsoDateTime, FormatsUtcWithMilliseconds) {
  EXPECT_EQ(formatIsoDateTime(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(formatIsoDateTime(1420070400001), "2015-01-01T00:00:00.001Z");
  EXPECT_EQ(formatIsoDateTime(951782399999), "2000-02-28T23:59:59.999Z");
  // The two inputs differ by 86400001 ms, one full day plus one millisecond, so the formatter must
  // step over 29 February 2000, a leap day because 2000 is divisible by 400.
  EXPECT_EQ(formatIsoDateTime(951868800000), "2000-03-01T00:00:00.000Z");  // leap day passed
  // A negative input gives the last millisecond of 1969, so times before the epoch are floored,
  // not truncated toward zero.
  EXPECT_EQ(formatIsoDateTime(-1), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace nerix
