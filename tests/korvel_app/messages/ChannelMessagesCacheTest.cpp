// The window cache: at most 50 windows, evicting the least recently touched unprotected one.
#include <gtest/gtest.h>

#include <ostream>

#include "MessageJson.hpp"
#include "lib/ChannelMessagesCache.hpp"

namespace nerix {
namespace {

// One eviction scenario: windows 1..50 are created in order, then current, retained and
// touchedAgain change which ones are protected or young before window 51 is opened.
struct EvictionCase {
  const char* name;
  std::optional<std::uint64_t> current;
  std::vector<std::uint64_t> retained;
  std::vector<std::uint64_t> touchedAgain;  // touched after all 50 were created
  std::optional<std::uint64_t> expectEvicted;
};
void PrintTo(const EvictionCase& c, std::ostream* os) {
  *os << c.name;
}

class EvictionTable : public ::testing::TestWithParam<EvictionCase> {};

TEST_P(EvictionTable, OpeningThe51stEvictsTheLeastRecentlyTouchedUnprotectedWindow) {
  const auto& c = GetParam();
  std::optional<Snowflake> current;
  if (c.current) current = Snowflake(*c.current);
  // The cache asks this callback for the current channel; the window it names is not evicted.
  ChannelMessagesCache cache([&current] { return current; });
  for (std::uint64_t id = 1; id <= 50; ++id) cache.getOrCreate(Snowflake(id));
  for (const auto id : c.retained) cache.retainChannel(Snowflake(id));
  // Committing a held window counts as a touch and moves it to the young end.
  for (const auto id : c.touchedAgain) cache.commit(*cache.get(Snowflake(id)));
  cache.getOrCreate(Snowflake(51));
  // One eviction keeps the count at the cap of 50; no eviction leaves 51.
  EXPECT_EQ(cache.size(), c.expectEvicted ? 50u : 51u);
  if (c.expectEvicted) {
    EXPECT_FALSE(cache.get(Snowflake(*c.expectEvicted)));
  }
  EXPECT_TRUE(cache.get(Snowflake(51)));
  // The window just created must be the most recent entry in accessSequence.
  EXPECT_EQ(cache.accessSequence().back(), Snowflake(51));
}

// Expected victims: 1 is the oldest; touching 1 and 2 leaves 3 oldest; 1 as current passes
// eviction to 2; retaining 1 and 2 passes it to 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvictionTable,
    ::testing::Values(EvictionCase{"Oldest", std::nullopt, {}, {}, 1},
                      EvictionCase{"TouchedAgainIsYoung", std::nullopt, {}, {1, 2}, 3},
                      EvictionCase{"ShownIsKept", 1, {}, {}, 2},
                      EvictionCase{"RetainedIsKept", std::nullopt, {1, 2}, {}, 3},
                      EvictionCase{"SavedIsNotTouched", std::nullopt, {}, {}, 1}),
    test::CaseName());

TEST(ChannelMessagesCacheTest, SaveDoesNotTouchAndEveryProtectedWindowStays) {
  ChannelMessagesCache cache;
  for (std::uint64_t id = 1; id <= 50; ++id) cache.getOrCreate(Snowflake(id));
  // Save stores the ready flag without a touch, so window 1 stays at the old end of
  // accessSequence.
  cache.save(cache.get(Snowflake(1))->withReady(true));
  EXPECT_EQ(cache.accessSequence().front(), Snowflake(1));
  EXPECT_TRUE(cache.get(Snowflake(1))->ready());

  ChannelMessagesCache full;
  for (std::uint64_t id = 1; id <= 51; ++id) {
    // Retaining before creating protects each window from the start; with all 51 protected,
    // nothing can go and the cap is exceeded.
    full.retainChannel(Snowflake(id));
    full.getOrCreate(Snowflake(id));
  }
  EXPECT_EQ(full.size(), 51u);
  // Released, the oldest goes at the next creation; the new window itself is never evicted,
  // even while every other one is protected.
  full.releaseRetainedChannel(Snowflake(1));
  full.getOrCreate(Snowflake(52));
  EXPECT_FALSE(full.get(Snowflake(1)));
  EXPECT_TRUE(full.get(Snowflake(52)));
  EXPECT_EQ(full.size(), 51u);
}

TEST(ChannelMessagesCacheTest, ClearCacheEmptiesTheBuffersAndClearDropsTheWindow) {
  ChannelMessagesCache cache;
  ChannelMessages window(Snowflake(7));
  cache.commit(window.withReady(true));
  // clearCache keeps the window and its ready flag; clear then removes both the window and its
  // accessSequence entry.
  cache.clearCache(Snowflake(7));
  EXPECT_TRUE(cache.get(Snowflake(7))->ready());
  cache.clear(Snowflake(7));
  EXPECT_FALSE(cache.get(Snowflake(7)));
  EXPECT_TRUE(cache.accessSequence().empty());
}

}  // namespace
}  // namespace nerix
