#include <gtest/gtest.h>

#include "Totp.hpp"

namespace nerix::instance::test {
namespace {

using Clock = std::chrono::system_clock;

Clock::time_point at(long long unixSeconds) {
  return Clock::time_point(std::chrono::seconds(unixSeconds));
}

TEST(TotpTest, MatchesTheReferenceVectorsOfHmacSha1) {
  // The shared secret "12345678901234567890" in base32; codes are the last six digits of the
  // published eight-digit values (the year-2603 one is beyond the clock's nanosecond range).
  const auto totp = Totp::fromBase32("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  ASSERT_TRUE(totp);
  const std::pair<long long, const char*> vectors[] = {
      {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
      {1234567890, "005924"}, {2000000000, "279037"},
  };
  for (const auto& [seconds, code] : vectors) EXPECT_EQ(totp->codeAt(at(seconds)), code) << seconds;
}

TEST(TotpTest, AcceptsOneStepEitherSideAndNothingElse) {
  const auto totp = Totp::fromBase32("gezd gnbv gy3t qojq gezd gnbv gy3t qojq");
  ASSERT_TRUE(totp);
  const auto now = at(1111111109);
  EXPECT_TRUE(totp->accepts(totp->codeAt(now - std::chrono::seconds(30)), now));
  EXPECT_TRUE(totp->accepts(totp->codeAt(now + std::chrono::seconds(30)), now));
  EXPECT_FALSE(totp->accepts(totp->codeAt(now + std::chrono::seconds(90)), now));
  EXPECT_FALSE(totp->accepts("08180", now));
  EXPECT_FALSE(totp->accepts("", now));
  EXPECT_FALSE(Totp::fromBase32("not base32!"));
}

}  // namespace
}  // namespace nerix::instance::test
