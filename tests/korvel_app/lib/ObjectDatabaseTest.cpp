/*
 * Checks the object database built on a SQLite database. It covers records keyed by a store's key
 * path or by an explicit key, reads ordered by an indexed member, and tokens sealed by the vault
 * so the file never holds them in plain text. It also covers store clearing and schema versions: a
 * higher version adds stores and keeps records, while opening with a lower version than the stored
 * one throws StorageError.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <fstream>

#include "lib/LocalStorage.hpp"
#include "lib/NerixError.hpp"
#include "lib/ObjectDatabase.hpp"
#include "support/TempDirectory.hpp"

namespace nerix {
namespace {

boost::json::object account(const char* userId, std::int64_t lastActive, const char* token) {
  // In NERIX_ACCOUNTS, userId is the key and lastActive is the index member used below.
  return {{"userId", userId}, {"lastActive", lastActive}, {"token", token}};
}

TEST(ObjectDatabase, AccountsAreKeyedIndexedAndTheirTokensSealed) {
  const testing::TempDirectory dir;
  {
    auto local = LocalStorage::open(dir.path());
    auto accounts =
        ObjectDatabase::open(local.database, ObjectDatabases::NERIX_ACCOUNTS, local.vault);
    accounts.put("accounts", account("1", 300, "token-one"));
    accounts.put("accounts", account("2", 100, "token-two"));
    accounts.put("accounts", account("3", 200, "token-three"));
    // User 3 is replaced, now with lastActive 50, so there are four records: 1, 2, 3 and 4.
    accounts.put("accounts", account("3", 50, "token-three-b"));  // same key replaces
    // A record without lastActive is still stored and counted.
    accounts.put("accounts", {{"userId", "4"}});                  // no index member
    EXPECT_EQ(accounts.count("accounts"), 4u);
    accounts.remove("accounts", "4");
  }
  // The file never holds a token in the clear.
  std::ifstream file(dir.path() / LocalStorage::DATABASE_FILE_NAME, std::ios::binary);
  // The raw file bytes are searched, so a sealed token must not appear anywhere in them.
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(bytes.find("token-one"), std::string::npos);

  auto local = LocalStorage::open(dir.path());
  auto accounts =
      ObjectDatabase::open(local.database, ObjectDatabases::NERIX_ACCOUNTS, local.vault);
  EXPECT_EQ(accounts.get("accounts", "1")->at("token"), "token-one");
  EXPECT_FALSE(accounts.get("accounts", "4"));
  // Keys are compared with their JSON type, so a number never matches a string key.
  EXPECT_FALSE(accounts.get("accounts", 1)) << "the number 1 is not the key \"1\"";
  std::vector<std::string> order;
  for (const auto& record : accounts.getAllByIndex("accounts", "lastActive")) {
    order.emplace_back(record.at("userId").as_string());
  }
  // Ascending lastActive gives 3 (50), 2 (100), 1 (300); record 4 was removed.
  EXPECT_EQ(order, (std::vector<std::string>{"3", "2", "1"}));
  // An unknown index, a record without its key-path member and an unknown store each throw
  // StorageError.
  EXPECT_THROW(accounts.getAllByIndex("accounts", "nope"), StorageError);
  EXPECT_THROW(accounts.put("accounts", {{"name", "no key"}}), StorageError);
  EXPECT_THROW(accounts.get("missing-store", "1"), StorageError);
}

TEST(ObjectDatabase, StoresWithoutKeyPathTakeExplicitKeys) {
  auto database = std::make_shared<SqliteDatabase>(SqliteDatabase::openInMemory());
  auto sounds = ObjectDatabase::open(database, ObjectDatabases::NERIX_CUSTOM_SOUNDS, nullptr);
  // This store has no key path, so a put without an explicit key throws.
  EXPECT_THROW(sounds.put("entranceSound", {{"fileName", "a.mp3"}}), StorageError);
  sounds.put("entranceSound", {{"fileName", "a.mp3"}}, boost::json::value("current"));
  EXPECT_EQ(sounds.get("entranceSound", "current")->at("fileName"), "a.mp3");
  sounds.clear("entranceSound");
  EXPECT_EQ(sounds.count("entranceSound"), 0u);
}

TEST(ObjectDatabase, UpgradesAddStoresAndANewerDatabaseIsRefused) {
  auto database = std::make_shared<SqliteDatabase>(SqliteDatabase::openInMemory());
  // v2 differs from v1 only by the added store b.
  static constexpr std::array<ObjectStoreSchema, 1> v1Stores{{{"a", "id", {}, {}}}};
  static constexpr std::array<ObjectStoreSchema, 2> v2Stores{
      {{"a", "id", {}, {}}, {"b", "id", {}, {}}}};
  {
    auto v1 = ObjectDatabase::open(database, {"Sample", 1, v1Stores}, nullptr);
    v1.put("a", {{"id", "kept"}});
  }
  auto v2 = ObjectDatabase::open(database, {"Sample", 2, v2Stores}, nullptr);
  EXPECT_EQ(v2.count("a"), 1u) << "an upgrade keeps existing records";
  v2.put("b", {{"id", "new"}});
  // The database now holds version 2, so opening it as version 1 is refused.
  EXPECT_THROW(ObjectDatabase::open(database, {"Sample", 1, v1Stores}, nullptr), StorageError);
}

}  // namespace
}  // namespace nerix
