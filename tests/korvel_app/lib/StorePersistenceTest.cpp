/*
 * Checks how store properties are saved into one JSON record per store name in AppStorage and
 * restored at registration. registerStore restores an existing record only when __mps__.version
 * equals the given version (1 when omitted). It then writes the current values at once, and again
 * on each ChangeNotifier notification until unregisterStore. Maps are written as [key, value]
 * pairs in map order and sets as arrays; missing or mistyped members keep their defaults, and
 * unknown members are dropped on the next write.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <map>
#include <set>

#include "lib/LocalStorage.hpp"
#include "lib/StorePersistence.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDirectory.hpp"

namespace nerix {
namespace {

// A store shaped like the client's: plain, map and set properties, and a change notifier.
struct SampleStore {
  // notifyChanged on this notifier makes the persistence layer write the whole record again.
  ChangeNotifier changes;
  std::string mode = "default";
  int volume = 100;
  std::map<Snowflake, std::string> drafts;
  std::set<std::string> collapsed;
  // notSaved is absent from properties(), so it is never written or restored.
  std::string notSaved = "transient";

  // The names given here become the record's member names, in this order.
  std::vector<PersistedProperty> properties() {
    return {persistValue("mode", mode), persistValue("volume", volume),
            persistMap("drafts", drafts), persistSet("collapsed", collapsed)};
  }
  void setMode(std::string value) {
    mode = std::move(value);
    changes.notifyChanged();
  }
};

class StorePersistenceTest : public ::testing::Test {
 protected:
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  StorePersistence persistence{*storage};
};

TEST_F(StorePersistenceTest, WritesTheRecordFormatAndRestoresIt) {
  SampleStore store;
  store.drafts = {{Snowflake(175928847299117063ull), "hello"}, {Snowflake(5), "x"}};
  store.collapsed = {"a", "b"};
  // Registration writes the record at once, with the version 3 under __mps__.
  ASSERT_TRUE(persistence.registerStore("SampleStore", store.changes, store.properties(), 3));
  // Snowflake keys are written as strings, and pairs follow map order: 5 before
  // 175928847299117063.
  EXPECT_EQ(storage->getItem("SampleStore"),
            R"({"mode":"default","volume":100,"drafts":[["5","x"],["175928847299117063","hello"]],)"
            R"("collapsed":["a","b"],"__mps__":{"version":3}})");

  store.setMode("compact");
  // The write happens during notifyChanged, so it is visible straight after setMode.
  EXPECT_EQ(storage->getJSON("SampleStore").at("mode"), "compact");

  // A second persistence object over the same storage stands in for a restart.
  StorePersistence restarted(*storage);
  SampleStore restored;
  ASSERT_TRUE(restarted.registerStore("SampleStore", restored.changes, restored.properties(), 3));
  EXPECT_EQ(restored.mode, "compact");
  EXPECT_EQ(restored.drafts, store.drafts);
  EXPECT_EQ(restored.collapsed, store.collapsed);
}

TEST_F(StorePersistenceTest, AnotherVersionOrNoMetadataDeletesTheRecord) {
  struct Case {
    const char* record;
    bool restored;
  };
  const Case cases[] = {
      {R"({"mode":"saved","__mps__":{"version":2}})", false},  // the KeybindStore case: 2 vs 3
      {R"({"mode":"saved"})", false},
      {R"({"mode":"saved","__mps__":{}})", false},
      {R"({"mode":"saved","__mps__":{"version":"3"}})", false},
      {R"({"mode":"saved","__mps__":{"version":3}})", true},
  };
  for (const auto& c : cases) {
    const auto local = AppStorage::inMemory();
    local->setItem("KeybindStore", c.record);
    StorePersistence p(*local);
    SampleStore store;
    ASSERT_TRUE(p.registerStore("KeybindStore", store.changes, store.properties(), 3));
    EXPECT_EQ(store.mode, c.restored ? "saved" : "default") << c.record;
    // Either way the store's current record is written right after registration.
    EXPECT_EQ(local->getJSON("KeybindStore").at("__mps__").at("version"), 3) << c.record;
  }
}

TEST_F(StorePersistenceTest, MissingExtraAndMistypedMembers) {
  testing::LogCapture capture;
  storage->setItem("SampleStore",
                   R"({"volume":"loud","drafts":[["1","a"],["bad"]],"collapsed":["z"],)"
                   R"("unknown":1,"__mps__":{"version":1}})");
  SampleStore store;
  // No version is given, so 1 is used; it matches the stored version and the record is read.
  ASSERT_TRUE(persistence.registerStore("SampleStore", store.changes, store.properties()));
  EXPECT_EQ(store.mode, "default");   // missing: default
  EXPECT_EQ(store.volume, 100);       // wrong type: default
  EXPECT_TRUE(store.drafts.empty());  // one broken pair: the whole map keeps its default
  EXPECT_EQ(store.collapsed, std::set<std::string>{"z"});
  // volume and drafts each log one wrong-type warning.
  EXPECT_EQ(capture.countContaining("has the wrong type"), 2u);
  // The record is written again at registration, from the known properties only.
  EXPECT_FALSE(storage->getJSON("SampleStore").as_object().contains("unknown"));
}

TEST_F(StorePersistenceTest, UnparsableRecordCountsAsNone) {
  storage->setItem("SampleStore", "{{{");
  SampleStore store;
  ASSERT_TRUE(persistence.registerStore("SampleStore", store.changes, store.properties()));
  EXPECT_EQ(store.mode, "default");
  // Text that is not JSON counts as no record, and registration writes a fresh one with version 1.
  EXPECT_EQ(storage->getJSON("SampleStore").at("__mps__").at("version"), 1);
}

TEST_F(StorePersistenceTest, SecondRegistrationIsSkippedAndUnregisterStopsSaving) {
  SampleStore store;
  SampleStore other;
  ASSERT_TRUE(persistence.registerStore("SampleStore", store.changes, store.properties()));
  // A second registration under the same name returns false, and its notifier is not wired to
  // storage.
  EXPECT_FALSE(persistence.registerStore("SampleStore", other.changes, other.properties()));
  other.setMode("ignored");
  EXPECT_EQ(storage->getJSON("SampleStore").at("mode"), "default");

  persistence.unregisterStore("SampleStore");
  store.setMode("after");
  // After unregisterStore, changes no longer reach storage, but the old record stays.
  EXPECT_EQ(storage->getJSON("SampleStore").at("mode"), "default");
}

TEST_F(StorePersistenceTest, ClearingStorageKeepsMemoryAndTheNextChangeWritesAgain) {
  SampleStore store;
  ASSERT_TRUE(persistence.registerStore("SampleStore", store.changes, store.properties()));
  store.setMode("kept");
  storage->clear();
  EXPECT_EQ(store.mode, "kept");
  EXPECT_FALSE(storage->getItem("SampleStore"));
  // The record is written even though nothing changed, so a cleared record returns on the next
  // notification.
  store.changes.notifyChanged();  // a change that leaves the values as they were
  EXPECT_EQ(storage->getJSON("SampleStore").at("mode"), "kept");
}

TEST(StorePersistenceRestart, ANewProcessRestoresFromTheSameFiles) {
  const testing::TempDirectory dir;
  {
    auto local = LocalStorage::open(dir.path());
    StorePersistence persistence(*local.appStorage);
    SampleStore store;
    persistence.registerStore("SampleStore", store.changes, store.properties());
    // Inserting into the set does not notify; the setMode that follows writes both changes.
    store.collapsed.insert("folder-1");
    store.setMode("restart");
  }
  auto local = LocalStorage::open(dir.path());
  StorePersistence persistence(*local.appStorage);
  SampleStore store;
  persistence.registerStore("SampleStore", store.changes, store.properties());
  EXPECT_EQ(store.mode, "restart");
  EXPECT_EQ(store.collapsed, std::set<std::string>{"folder-1"});
}

}  // namespace
}  // namespace nerix
