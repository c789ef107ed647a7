/*
 * Tests a store that keeps numeric limit overrides by key. It covers setting, reading and clearing
 * overrides, which changes notify subscribers, and the saved record with its behaviour on
 * malformed input and after reopening on-disk storage. It also checks that LimitResolver prefers
 * an override to the configured value. Each fixture test gets a fresh in-memory storage with a
 * StorePersistence over it.
 */
#include <gtest/gtest.h>

#include "lib/LocalStorage.hpp"
#include "limits/LimitResolver.hpp"
#include "stores/LimitOverrideStore.hpp"
#include "support/TempDirectory.hpp"

namespace nerix {
namespace {

class LimitOverrideStoreTest : public ::testing::Test {
 protected:
  // storage is declared before persistence, because persistence is built from a reference to it.
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  StorePersistence persistence{*storage};
};

TEST_F(LimitOverrideStoreTest, SetsReadsAndClearsOverrides) {
  LimitOverrideStore store(persistence);
  EXPECT_FALSE(store.hasOverrides());
  EXPECT_EQ(store.getOverride("max_guilds"), std::nullopt);

  store.setOverride("max_guilds", 5);
  store.setOverride("max_bio_length", 12.5);
  EXPECT_TRUE(store.hasOverrides());
  EXPECT_EQ(store.getOverride("max_guilds"), 5);
  // getAllOverrides comes back ordered by key, so max_bio_length comes first even though it was
  // set second.
  EXPECT_EQ(store.getAllOverrides(),
            (LimitOverrideStore::Overrides{{"max_bio_length", 12.5}, {"max_guilds", 5}}));

  // Setting nullopt removes the key, just as clearOverride does.
  store.setOverride("max_guilds", std::nullopt);
  EXPECT_EQ(store.getOverride("max_guilds"), std::nullopt);
  store.clearOverride("max_bio_length");
  EXPECT_FALSE(store.hasOverrides());

  store.setOverride("max_guilds", 1);
  store.setOverride("max_bookmarks", 2);
  store.clearAll();
  EXPECT_TRUE(store.getAllOverrides().empty());
}

TEST_F(LimitOverrideStoreTest, NotifiesAfterEveryChangeOnly) {
  LimitOverrideStore store(persistence);
  std::vector<LimitOverrideStore::Overrides> seen;
  // The subscription is held until the test ends, and each notification records a snapshot of the
  // overrides.
  const auto subscription = store.subscribe([&] { seen.push_back(store.getAllOverrides()); });

  store.setOverride("max_guilds", 5);
  store.setOverride("max_guilds", 5);                                        // unchanged
  store.setOverride("max_guilds", std::numeric_limits<double>::infinity());  // ignored
  store.setOverride("max_guilds", std::nan(""));                             // ignored
  store.setOverride("max_guilds", 6);
  store.clearOverride("max_bookmarks");  // absent
  store.clearOverride("max_guilds");
  store.clearAll();  // already empty

  // Only three changes notify: the first 5, the change to 6, and clearing max_guilds. The repeated
  // 5, infinity, NaN, clearing an absent key and clearAll on an empty store notify nobody.
  const std::vector<LimitOverrideStore::Overrides> expected{
      {{"max_guilds", 5}}, {{"max_guilds", 6}}, {}};
  EXPECT_EQ(seen, expected);
}

TEST_F(LimitOverrideStoreTest, SavesAsPairsUnderItsName) {
  LimitOverrideStore store(persistence);
  store.setOverride("max_guilds", 5);
  store.setOverride("max_bio_length", 12.5);
  EXPECT_EQ(
      storage->getItem("LimitOverrideStore"),
      R"({"overrides":[["max_bio_length",1.25E1],["max_guilds",5E0]],"__mps__":{"version":1}})");
}

TEST_F(LimitOverrideStoreTest, MalformedSavedRecordKeepsNoOverrides) {
  // A text value where a number belongs makes the store start with no overrides at all.
  storage->setItem("LimitOverrideStore",
                   R"({"overrides":[["max_guilds","five"]],"__mps__":{"version":1}})");
  LimitOverrideStore store(persistence);
  EXPECT_FALSE(store.hasOverrides());
}

TEST(LimitOverrideStorePersistence, OverridesSurviveARestart) {
  testing::TempDirectory dir;
  {
    auto local = LocalStorage::open(dir.path());
    StorePersistence persistence(*local.appStorage);
    LimitOverrideStore store(persistence);
    store.setOverride("max_guilds", 5);
    store.setOverride("max_attachment_file_size", 104857600);
    store.setOverride("max_bookmarks", 1);
    // A cleared override is absent after reopening; only the two keys still set come back.
    store.clearOverride("max_bookmarks");
  }
  auto local = LocalStorage::open(dir.path());
  StorePersistence persistence(*local.appStorage);
  LimitOverrideStore store(persistence);
  EXPECT_EQ(
      store.getAllOverrides(),
      (LimitOverrideStore::Overrides{{"max_attachment_file_size", 104857600}, {"max_guilds", 5}}));
}

// Resolution reads the store's overrides before anything else.
TEST_F(LimitOverrideStoreTest, ResolutionConsultsTheStore) {
  LimitOverrideStore store(persistence);
  // The config holds one rule, "everyone", that sets max_guilds to 400. Without an override, that
  // is the resolved value.
  const LimitConfig config{1, {}, {{"everyone", std::nullopt, {{"max_guilds", 400}}}}};
  const LimitResolver resolver(LimitSources{
      .config = [&config]() -> const LimitConfig& { return config; },
      .override = [&store](std::string_view key) { return store.getOverride(key); },
  });
  EXPECT_EQ(resolver.resolve("max_guilds", 0), 400);
  store.setOverride("max_guilds", 5);
  EXPECT_EQ(resolver.resolve("max_guilds", 0), 5);
  // maxGuilds resolves through the same override source as resolve("max_guilds", ...).
  EXPECT_EQ(resolver.maxGuilds(), 5);
  store.clearAll();
  EXPECT_EQ(resolver.resolve("max_guilds", 0), 400);
}

}  // namespace
}  // namespace nerix
