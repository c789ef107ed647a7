/*
 * Exercises AppStorage as an ordered key-value store with JSON helpers, and LocalStorage::open as
 * the path that backs it with a database file and a vault key in a directory. The persistence
 * tests check that a token never reaches the file in clear text and that the files are created
 * with mode 0600. Any failure to open or probe the on-disk store makes the client fall back to
 * in-memory storage, logs one "Local storage is unusable" line and leaves the file untouched. Two
 * helpers inspect results from outside the client: rawValue reads one row with SQLite directly,
 * and permissions reads mode bits.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <fstream>

#include "lib/AppStorage.hpp"
#include "lib/LocalStorage.hpp"
#include "lib/NerixError.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDirectory.hpp"

namespace nerix {
namespace {

// Reads a value as it sits in the database file, bypassing the client.
std::optional<std::string> rawValue(const std::filesystem::path& file, const std::string& key) {
  // The database is opened read-only, so checking a value cannot change the file under test. When
  // no row matches the key, the result is an empty optional.
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM key_value WHERE key = ?1", -1, &statement, nullptr);
  sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  std::optional<std::string> value;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    // sqlite3_column_text points into the statement's memory, which is freed by sqlite3_finalize.
    // Copying the text into the std::string here, before finalizing, is what keeps the value
    // alive.
    value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

mode_t permissions(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Masking with 0777 drops the file-type bits and keeps only the permission bits. For example, a
  // regular file with st_mode 0100600 yields 0600, which compares directly with the expected
  // 0600u.
  return info.st_mode & 0777;
}

TEST(AppStorage, KeyValueOperationsKeepStorageOrder) {
  const auto storage = AppStorage::inMemory();
  storage->setItem("b", "1");
  storage->setItem("a", "2");
  storage->setItem("c", "3");
  storage->setItem("b", "4");  // an update keeps the key's place
  // keys() follows insertion order, not sorted order. The update of "b" did not move it to the
  // end.
  EXPECT_EQ(storage->keys(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(storage->length(), 3u);
  // key() is a zero-based index into that order. With three keys, index 3 is one past the end and
  // gives nullopt rather than throwing.
  EXPECT_EQ(storage->key(1), "a");
  EXPECT_EQ(storage->key(3), std::nullopt);
  EXPECT_EQ(storage->getItem("b"), "4");
  storage->removeItem("a");
  // Removing a key that was never stored does nothing and does not throw.
  storage->removeItem("never-there");
  EXPECT_EQ(storage->keys(), (std::vector<std::string>{"b", "c"}));
  storage->clear();
  EXPECT_EQ(storage->length(), 0u);
  EXPECT_EQ(storage->getItem("b"), std::nullopt);
}

TEST(AppStorage, ClearExceptKeepsOnlyTheListedKeys) {
  const auto storage = AppStorage::inMemory();
  for (const auto* key : {"token", "userId", "DraftStore", "SelectedChannelStore"}) {
    storage->setItem(key, std::string(key) + "-value");
  }
  // Listed names that are not stored, such as "absent", are ignored. An empty list, as at the next
  // call, removes every key.
  storage->clearExcept({"DraftStore", "absent"});
  EXPECT_EQ(storage->keys(), std::vector<std::string>{"DraftStore"});
  EXPECT_EQ(storage->getItem("DraftStore"), "DraftStore-value");
  storage->clearExcept({});
  EXPECT_EQ(storage->length(), 0u);
}

TEST(AppStorage, JsonHelpers) {
  testing::LogCapture capture;
  const auto storage = AppStorage::inMemory();
  storage->setItem("broken", "{not json");
  // When the stored text does not parse, the caller's default is returned, or JSON null if no
  // default is given. A missing key also returns the default, but only the two reads of "broken"
  // are logged, which the count of 2 confirms.
  EXPECT_EQ(storage->getJSON("broken", 7), boost::json::value(7));
  EXPECT_TRUE(storage->getJSON("broken").is_null());
  EXPECT_EQ(storage->getJSON("missing", "x"), boost::json::value("x"));
  EXPECT_EQ(capture.countContaining("[AppStorage] [Warn] Failed to parse JSON for key \"broken\":"),
            2u);
  storage->setJSON("pos", boost::json::parse(R"({"x":1,"y":2})"));
  // setJSON stores the compact serialization, so the raw item text has no spaces.
  EXPECT_EQ(storage->getItem("pos"), R"({"x":1,"y":2})");
  EXPECT_EQ(storage->getJSON("pos").at("y"), 2);
}

TEST(AppStorage, SurvivesARestartAndSealsTheToken) {
  const testing::TempDirectory dir;
  {
    auto local = LocalStorage::open(dir.path());
    EXPECT_TRUE(local.appStorage->isPersistent());
    local.appStorage->setItem("token", "mfa.secret-token-value");
    local.appStorage->setItem("userId", "42");
  }
  const auto file = dir.path() / LocalStorage::DATABASE_FILE_NAME;
  const auto onDisk = rawValue(file, "token");
  ASSERT_TRUE(onDisk);
  // The stored token is sealed: its raw text does not contain the secret, while "userId" is stored
  // exactly as given.
  EXPECT_EQ(onDisk->find("secret-token-value"), std::string::npos);
  EXPECT_EQ(rawValue(file, "userId"), "42");
  EXPECT_EQ(permissions(file), 0600u);
  // The vault key file is created next to the database with the same owner-only mode.
  EXPECT_EQ(permissions(dir.path() / "vault.key"), 0600u);

  // A new process on the same files.
  auto reopened = LocalStorage::open(dir.path());
  EXPECT_EQ(reopened.appStorage->getItem("token"), "mfa.secret-token-value");
  // A reopen returns the clear value and keeps the original key order.
  EXPECT_EQ(reopened.appStorage->keys(), (std::vector<std::string>{"token", "userId"}));
}

TEST(AppStorage, AClearTextTokenFromAnOlderBuildIsSealedOnLoad) {
  const testing::TempDirectory dir;
  { LocalStorage::open(dir.path()); }
  const auto file = dir.path() / LocalStorage::DATABASE_FILE_NAME;
  {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "INSERT INTO key_value VALUES ('token', 'plain-token')", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
  }
  auto local = LocalStorage::open(dir.path());
  EXPECT_EQ(local.appStorage->getItem("token"), "plain-token");
  // Loading does two things: it returns the clear-text value, and it rewrites the row so the file
  // no longer holds it in clear text.
  EXPECT_EQ(rawValue(file, "token")->find("plain-token"), std::string::npos);
}

TEST(AppStorage, ADamagedDatabaseFallsBackToMemoryWithoutDeletingIt) {
  testing::LogCapture capture;
  const testing::TempDirectory dir;
  const auto file = dir.path() / LocalStorage::DATABASE_FILE_NAME;
  const std::string garbage(8192, 'x');
  // 8192 bytes of 'x' do not form a valid SQLite file header, so the open on the next line cannot
  // use the file.
  std::ofstream(file) << garbage;

  auto local = LocalStorage::open(dir.path());
  EXPECT_FALSE(local.appStorage->isPersistent());
  local.appStorage->setItem("theme", "dark");
  EXPECT_EQ(local.appStorage->getItem("theme"), "dark");
  EXPECT_EQ(capture.countContaining("Local storage is unusable"), 1u);
  // The size being unchanged shows that the fallback neither deleted nor rewrote the damaged file.
  EXPECT_EQ(std::filesystem::file_size(file), garbage.size());
}

TEST(AppStorage, AnUnwritableDirectoryFallsBackToMemory) {
  if (::geteuid() == 0) {
    // root writes through permissions; use a path under a regular file instead.
    const testing::TempDirectory dir;
    std::ofstream(dir.path() / "file") << "x";
    testing::LogCapture capture;
    // A directory cannot be created beneath a regular file, even by root, so this path fails
    // regardless of permissions.
    auto local = LocalStorage::open(dir.path() / "file" / "nerix");
    EXPECT_FALSE(local.appStorage->isPersistent());
    local.appStorage->setItem("token", "t");
    EXPECT_EQ(local.appStorage->getItem("token"), "t");
    EXPECT_EQ(capture.countContaining("Local storage is unusable"), 1u);
    return;
  }
  const testing::TempDirectory dir;
  // The directory is left with only read and execute bits, so a non-root process cannot create the
  // "nerix" subdirectory.
  std::filesystem::permissions(
      dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto local = LocalStorage::open(dir.path() / "nerix");
  EXPECT_FALSE(local.appStorage->isPersistent());
}

TEST(AppStorage, AStoreThatRefusesTheProbeIsReplacedByMemory) {
  testing::LogCapture capture;
  const testing::TempDirectory dir;
  const auto file = dir.path() / LocalStorage::DATABASE_FILE_NAME;
  {
    auto database = SqliteDatabase::openFile(file);
    database.exec("CREATE TABLE key_value (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
    database.exec("INSERT INTO key_value VALUES ('theme', 'coal')");
    // The trigger makes every INSERT fail. The store therefore opens and reads normally, but a
    // write probe fails.
    database.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON key_value BEGIN SELECT RAISE(FAIL, 'full'); END");
  }
  auto local = LocalStorage::open(dir.path());
  EXPECT_FALSE(local.appStorage->isPersistent());
  // The in-memory replacement starts empty: the "coal" row on disk is not carried over.
  EXPECT_EQ(local.appStorage->getItem("theme"), std::nullopt);
  local.appStorage->setItem("theme", "light");
  EXPECT_EQ(local.appStorage->getItem("theme"), "light");
  EXPECT_EQ(capture.countContaining("Local storage is unusable"), 1u);
  // Nothing on disk was touched.
  EXPECT_EQ(rawValue(file, "theme"), "coal");
}

TEST(AppStorage, WithoutAVaultATokenIsNeverWrittenToAFile) {
  const testing::TempDirectory dir;
  auto database =
      std::make_shared<SqliteDatabase>(SqliteDatabase::openFile(dir.path() / "plain.sqlite"));
  // A null second argument gives a store with no vault. Writing "token" through either setItem or
  // setJSON throws StorageError and stores nothing.
  AppStorage storage(database, nullptr);
  EXPECT_THROW(storage.setItem("token", "t"), StorageError);
  EXPECT_EQ(storage.getItem("token"), std::nullopt);
  EXPECT_THROW(storage.setJSON("token", "t"), StorageError);
}

}  // namespace
}  // namespace nerix
