// The last location survives a restart in the key-value store, and a saved value that is not a
// path of this origin is dropped.
#include <gtest/gtest.h>

#include "lib/AppStorage.hpp"
#include "lib/StorageKeys.hpp"
#include "lib/StorePersistence.hpp"
#include "stores/LocationStore.hpp"
#include "support/LogCapture.hpp"

namespace nerix {
namespace {

TEST(NavigationLocationStoreTest, TheLastLocationIsSavedAndRestored) {
  const auto storage = AppStorage::inMemory();
  {
    StorePersistence persistence(*storage);
    LocationStore locations(&persistence);
    EXPECT_FALSE(locations.lastLocation());
    locations.saveLocation("/channels/1/2");
    // Addresses that are not paths of this origin are ignored, and the last valid one stays.
    locations.saveLocation("https://evil.test/");
    locations.saveLocation("//evil.test");
    EXPECT_EQ(locations.lastLocation(), "/channels/1/2");
  }
  StorePersistence persistence(*storage);
  LocationStore restored(&persistence);
  EXPECT_EQ(restored.lastLocation(), "/channels/1/2");
  const auto saved = storage->getJSON(std::string(StorageKeys::LOCATION_STORE));
  ASSERT_TRUE(saved.is_object());
  // The persisted object carries "lastMobileLayoutState" even though the test never sets it.
  EXPECT_TRUE(saved.as_object().contains("lastMobileLayoutState"));
}

TEST(NavigationLocationStoreTest, ASavedLocationOutsideTheClientIsDropped) {
  testing::LogCapture logs;
  // Each saved value is dropped on load: two addresses of other origins, a number, and a path
  // holding a newline.
  for (const auto* saved : {R"({"lastLocation":"//evil.test/x","__mps__":{"version":1}})",
                            R"({"lastLocation":"https://evil.test/","__mps__":{"version":1}})",
                            R"({"lastLocation":42,"__mps__":{"version":1}})",
                            R"({"lastLocation":"/channels/1\n/2","__mps__":{"version":1}})"}) {
    const auto storage = AppStorage::inMemory();
    // Written as raw text with setItem, so loading parses it exactly as if it had been saved
    // earlier.
    storage->setItem(std::string(StorageKeys::LOCATION_STORE), saved);
    StorePersistence persistence(*storage);
    LocationStore locations(&persistence);
    EXPECT_FALSE(locations.lastLocation()) << saved;
  }
}

}  // namespace
}  // namespace nerix
