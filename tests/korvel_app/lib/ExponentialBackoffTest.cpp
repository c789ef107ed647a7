/*
 * Checks the backoff delay sequence: growth by the factor, capped at the maximum, attempt counting
 * and reset. It also checks jitter driven by an injected random source and the rejection of
 * out-of-range options with exact messages.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lib/ExponentialBackoff.hpp"

namespace nerix {
namespace {

TEST(ExponentialBackoff, GrowsByTheFactorUpToTheMaximum) {
  // The options are, in order: minimum 1000, maximum 10000, factor 2, five attempts, jitter off
  // and jitter factor 0.25.
  ExponentialBackoff backoff({1000, 10000, 2, 5, false, 0.25});
  std::vector<std::int64_t> delays;
  while (!backoff.isExhausted()) delays.push_back(backoff.next());
  // 1000 doubles to 2000, 4000 and 8000. The fifth delay would be 16000 but is capped at 10000,
  // and after five calls isExhausted ends the loop.
  EXPECT_EQ(delays, (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 10000}));
  EXPECT_EQ(backoff.getCurrentAttempts(), 5);
  backoff.reset();
  EXPECT_EQ(backoff.next(), 1000);
}

TEST(ExponentialBackoff, JitterSpreadsWithinTheFactorAndStaysInRange) {
  // The random source's extremes: 0 gives −25 %, just below 1 gives +25 %.
  ExponentialBackoff low({1000, 30000, 2, std::nullopt, true, 0.25}, [] { return 0.0; });
  // With the random source at 0 the first delay is 1000 × 0.75 = 750, which is raised to the
  // minimum.
  EXPECT_EQ(low.next(), 1000) << "clamped to the minimum";
  // The second base delay is 2000, and 2000 × 0.75 = 1500, which is above the minimum, so it is
  // kept.
  EXPECT_EQ(low.next(), 1500);
  ExponentialBackoff high({1000, 30000, 2, std::nullopt, true, 0.25}, [] { return 0.999999; });
  // 1000 × 1.25 = 1250; the value just below 1 gives the full +25 %.
  EXPECT_EQ(high.next(), 1250);
  for (int i = 0; i < 10; ++i) high.next();
  // After twelve doublings the base delay is far above 30000, so the jittered value is clamped.
  EXPECT_EQ(high.next(), 30000) << "clamped to the maximum";
  EXPECT_FALSE(high.isExhausted()) << "unlimited attempts by default";
}

TEST(ExponentialBackoff, RefusesSettingsOutOfRange) {
  struct Case {
    ExponentialBackoff::Options options;
    const char* message;
  };
  const Case cases[] = {
      {{0, 10, 2, std::nullopt, true, 0.25}, "minDelay must be greater than 0"},
      {{10, 5, 2, std::nullopt, true, 0.25}, "maxDelay must be greater than or equal to minDelay"},
      {{10, 50, 1, std::nullopt, true, 0.25}, "factor must be greater than 1"},
      {{10, 50, 2, 0, true, 0.25}, "maxNumOfAttempts must be greater than 0"},
      {{10, 50, 2, std::nullopt, true, 1.5}, "jitterFactor must be between 0 and 1"},
  };
  // Each case must make the constructor throw std::invalid_argument; reaching FAIL means the
  // options were accepted.
  for (const auto& c : cases) {
    try {
      ExponentialBackoff backoff(c.options);
      FAIL() << c.message;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace nerix
