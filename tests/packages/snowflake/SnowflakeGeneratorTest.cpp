/*
 * Drives SnowflakeGenerator with a scripted clock to check the worker-id bounds, the sequence
 * within one millisecond, the wait once a millisecond's 4096 sequence numbers are used up, and
 * ordering when the clock steps back. Each test hands the generator a lambda that forwards to a
 * shared ScriptedClock, so the test can still read how often the generator asked for the time.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "snowflake/SnowflakeGenerator.hpp"
#include "snowflake/SnowflakeUtils.hpp"

namespace nerix {
namespace {

// A scripted clock: returns the queued readings in turn, then repeats the last one.
struct ScriptedClock {
  std::vector<std::int64_t> readings;
  std::size_t next = 0;
  int calls = 0;
  std::int64_t operator()() {
    ++calls;
    // The queue must hold at least one reading; once next reaches the end, min keeps the index on
    // the last reading for as many calls as follow.
    const auto value = readings[std::min(next, readings.size() - 1)];
    if (next < readings.size()) ++next;
    return value;
  }
};

TEST(SnowflakeGenerator, RejectsWorkerIdsOutsideTenBits) {
  EXPECT_THROW(SnowflakeGenerator(-1), std::invalid_argument);
  EXPECT_THROW(SnowflakeGenerator(1024), std::invalid_argument);
  try {
    SnowflakeGenerator generator(SnowflakeGenerator::Options{5000, nullptr});
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Worker ID must be between 0 and 1023");
  }
  EXPECT_EQ(SnowflakeGenerator(1023).getWorkerId(), 1023u);
  EXPECT_EQ(SnowflakeGenerator().getWorkerId(), 0u);
}

TEST(SnowflakeGenerator, SequenceCountsWithinOneMillisecondAndResetsAfter) {
  auto clock = std::make_shared<ScriptedClock>();
  const std::int64_t t0 = SNOWFLAKE_EPOCH + 1000;
  // Three ids share t0 and take sequences 0, 1 and 2; the fourth reading moves to t0 + 1, so the
  // sequence starts again at 0.
  clock->readings = {t0, t0, t0, t0 + 1};
  SnowflakeGenerator generator({7, [clock] { return (*clock)(); }});
  const auto a = generator.generate();
  const auto b = generator.generate();
  const auto c = generator.generate();
  const auto d = generator.generate();
  EXPECT_EQ(a.sequence(), 0u);
  EXPECT_EQ(b.sequence(), 1u);
  EXPECT_EQ(c.sequence(), 2u);
  EXPECT_EQ(d.sequence(), 0u);
  EXPECT_EQ(d.timestamp(), t0 + 1);
  EXPECT_EQ(a.workerId(), 7u);
  EXPECT_LT(a, b);
  EXPECT_LT(c, d);
}

TEST(SnowflakeGenerator, The4097thIdOfOneMillisecondWaitsForTheNext) {
  auto clock = std::make_shared<ScriptedClock>();
  const std::int64_t t0 = SNOWFLAKE_EPOCH + 50;
  // 4097 readings of t0, then three more readings of t0 while waiting, then t0 + 1.
  clock->readings.assign(4097 + 3, t0);
  clock->readings.push_back(t0 + 1);
  SnowflakeGenerator generator({0, [clock] { return (*clock)(); }});
  std::set<Snowflake> seen;
  Snowflake last;
  for (int i = 0; i < 4097; ++i) {
    last = generator.generate();
    seen.insert(last);
  }
  EXPECT_EQ(seen.size(), 4097u);
  EXPECT_EQ(last.sequence(), 0u);
  EXPECT_EQ(last.timestamp(), t0 + 1);
  // 4096 ids use sequences 0 to 4095 at t0; the 4097th reads t0 once more, keeps reading through
  // the three extra t0 readings and takes its id at t0 + 1, for 4097 + 4 = 4101 clock calls.
  EXPECT_EQ(clock->calls, 4097 + 4);
}

TEST(SnowflakeGenerator, ClockSteppingBackwardsKeepsIdsIncreasing) {
  auto clock = std::make_shared<ScriptedClock>();
  const std::int64_t t0 = SNOWFLAKE_EPOCH + 10'000;
  // The second reading is 5000 ms behind the first; the test only requires each id to exceed the
  // one before, however the generator gets there.
  clock->readings = {t0, t0 - 5000, t0 - 4999, t0 + 1};
  SnowflakeGenerator generator({0, [clock] { return (*clock)(); }});
  Snowflake previous = generator.generate();
  for (int i = 0; i < 3; ++i) {
    const auto next = generator.generate();
    EXPECT_GT(next, previous);
    previous = next;
  }
  EXPECT_EQ(previous.timestamp(), t0 + 1);
}

TEST(SnowflakeGenerator, ModuleGeneratorsProduceValidIds) {
  const auto a = generateSnowflake();
  const auto b = generateSnowflake();
  EXPECT_LT(a, b);
  const auto fixed = generateSnowflake({3, [] { return SNOWFLAKE_EPOCH + 1; }});
  EXPECT_EQ(fixed, SnowflakeUtils::composeSnowflake(SNOWFLAKE_EPOCH + 1, 3, 0));
}

}  // namespace
}  // namespace nerix
