/*
 * Checks three storage wipes against a store filled with ten keys. Logout removes them all, and a
 * rejected session keeps only DraftStore. An account switch writes the managed keys it is given,
 * removes the managed keys it is not given, and leaves every other key as it was.
 */
#include <gtest/gtest.h>

#include "lib/LocalDataWipe.hpp"

namespace nerix {
namespace {

// Every key holds "old", so any key that survives a wipe can be told apart from a replaced one.
std::unique_ptr<AppStorage> filledStorage() {
  auto storage = AppStorage::inMemory();
  for (const auto* key :
       {"token", "userId", "runtimeConfig", "AccountManager", "DraftStore", "SelectedChannelStore",
        "persist:settings", "korvel_update_dismissed_until", "korvel:media:volume", "theme"}) {
    storage->setItem(key, "old");
  }
  return storage;
}

TEST(LocalDataWipe, LogoutClearsEverything) {
  auto storage = filledStorage();
  LocalDataWipe::wipeForLogout(*storage);
  EXPECT_EQ(storage->length(), 0u);
}

TEST(LocalDataWipe, RejectedSessionKeepsOnlyDrafts) {
  auto storage = filledStorage();
  LocalDataWipe::wipeKeepingDrafts(*storage);
  // Only DraftStore survives; AccountManager, SelectedChannelStore and theme go as well.
  EXPECT_EQ(storage->keys(), std::vector<std::string>{"DraftStore"});
}

TEST(LocalDataWipe, AccountSwitchReplacesOnlyManagedKeys) {
  auto storage = filledStorage();
  LocalDataWipe::replaceAccountManagedKeys(*storage,
                                           {{"token", "new-token"},
                                            {"userId", "7"},
                                            {"korvel:media:volume", "0.5"},
                                            {"theme", "light"} /* not managed: ignored */});
  EXPECT_EQ(storage->getItem("token"), "new-token");
  EXPECT_EQ(storage->getItem("userId"), "7");
  EXPECT_EQ(storage->getItem("korvel:media:volume"), "0.5");
  // runtimeConfig, persist:settings and korvel_update_dismissed_until are managed but absent from
  // the new set, so they are removed rather than kept.
  EXPECT_EQ(storage->getItem("runtimeConfig"), std::nullopt);
  EXPECT_EQ(storage->getItem("persist:settings"), std::nullopt);
  EXPECT_EQ(storage->getItem("korvel_update_dismissed_until"), std::nullopt);
  // theme is not managed, so the "light" passed in is ignored and "old" stays.
  EXPECT_EQ(storage->getItem("theme"), "old");
  EXPECT_EQ(storage->getItem("DraftStore"), "old");
  EXPECT_EQ(storage->getItem("SelectedChannelStore"), "old");
}

}  // namespace
}  // namespace nerix
