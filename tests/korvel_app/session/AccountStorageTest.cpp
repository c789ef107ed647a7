/*
 * Tests AccountStorage, which stashes an account's token, user data, instance settings and a
 * snapshot of chosen local-storage keys into an account database, then restores them into local
 * storage. The Rig wires an in-memory AppStorage, a ManualScheduler starting at 1,000,000 ms and a
 * ScriptedAccountDatabase. That database's per-operation behaviours inject delays or named errors.
 * Each asynchronous call is driven to completion through await or awaitVoid over the io_context
 * and the scheduler, so five-second timeouts pass in virtual time. The last test swaps in the
 * SQLite database and checks that the token's text never appears in the database file, though it
 * can still be read back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "AwaitHelpers.hpp"
#include "ScriptedAccountDatabase.hpp"
#include "lib/AccountStorage.hpp"
#include "lib/LocalStorage.hpp"
#include "lib/SqliteAccountDatabase.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDirectory.hpp"

namespace nerix {
namespace {

using testing::await;
using testing::awaitVoid;
using testing::errorOf;
using testing::ScriptedAccountDatabase;

// Storage, a scripted database and the account storage over them.
struct Rig {
  // Members initialise in declaration order, which this layout relies on: the scheduler exists
  // before the database that takes it, and owned is filled before database binds to it and
  // accounts moves it away.
  boost::asio::io_context context;
  ManualScheduler scheduler{1'000'000};
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  std::unique_ptr<ScriptedAccountDatabase> owned =
      std::make_unique<ScriptedAccountDatabase>(scheduler);
  // After accounts takes ownership, owned is null, but this reference still reaches the scripted
  // database so tests can read its records, calls and behaviours.
  ScriptedAccountDatabase& database = *owned;
  AccountStorage accounts{scheduler, *storage, std::move(owned)};

  // Stashes with user data named "user" plus the id and an instance whose apiEndpoint the tests
  // check.
  void stash(const std::string& userId, const std::string& token) {
    awaitVoid(
        context, &scheduler,
        accounts.stashAccountData(
            userId, token, AccountUserData{"user" + userId, "0001", std::nullopt, std::nullopt},
            boost::json::object{{"apiEndpoint", "http://a/api"}}));
  }
  // Returns nullopt for an unknown id rather than failing.
  std::optional<StoredAccount> restore(const std::string& userId) {
    return await(context, &scheduler, accounts.restoreAccountData(userId));
  }
  std::vector<StoredAccount> all() { return await(context, &scheduler, accounts.getAllAccounts()); }
};

TEST(AccountStorage, StashKeepsTheManagedKeysAndRestoreWritesThemBack) {
  Rig rig;
  auto& storage = *rig.storage;
  // Seeds managed keys (token, userId, runtimeConfig, AccountManager, a persist-prefixed and a
  // korvel:-prefixed key) beside device keys (theme, DraftStore) that the snapshot must leave out.
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"token", "token-one"},
           {"userId", "1"},
           {"runtimeConfig", R"({"apiEndpoint":"http://a/api"})"},
           {"AccountManager", "{}"},
           {"persistLayout", "wide"},
           {"korvel:media:volume", "0.5"},
           {"theme", "dark"},
           {"DraftStore", "{}"}}) {
    storage.setItem(key, value);
  }
  rig.stash("1", "token-one");

  const auto& record = rig.database.records.at("1");
  // The snapshot is written under both names, so a reader of the older name sees the same data.
  EXPECT_EQ(record.at("localStorageData"), record.at("managedStorageData"));
  const auto& snapshot = record.at("managedStorageData").as_object();
  EXPECT_FALSE(snapshot.contains("token")) << "the token is kept sealed in the record only";
  EXPECT_EQ(snapshot.at("persistLayout"), "wide");
  EXPECT_EQ(snapshot.at("korvel:media:volume"), "0.5");
  EXPECT_EQ(snapshot.at("AccountManager"), "{}");
  EXPECT_FALSE(snapshot.contains("theme"));
  EXPECT_FALSE(snapshot.contains("DraftStore"));
  // lastActive is stamped from the scheduler's clock, which starts at 1,000,000.
  EXPECT_EQ(record.at("lastActive"), 1'000'000);
  EXPECT_EQ(record.at("userData").at("username"), "user1");
  EXPECT_EQ(record.at("instance").at("apiEndpoint"), "http://a/api");

  // Another account's keys take the place of the first's.
  storage.setItem("token", "token-two");
  storage.setItem("userId", "2");
  storage.setItem("persistLayout", "narrow");
  storage.setItem("persistOther", "only-two");
  storage.removeItem("korvel:media:volume");
  storage.setItem("theme", "light");
  // Moves the clock 500 ms so the restore's new lastActive is 1,000,500 and can be told apart from
  // the stash time.
  rig.scheduler.advanceBy(500);

  const auto restored = rig.restore("1");
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->token, "token-one");
  EXPECT_EQ(restored->lastActive, 1'000'500);
  EXPECT_EQ(storage.getItem("token"), "token-one");
  EXPECT_EQ(storage.getItem("userId"), "1");
  EXPECT_EQ(storage.getItem("persistLayout"), "wide");
  EXPECT_EQ(storage.getItem("korvel:media:volume"), "0.5");
  // Restoring removes managed keys that the snapshot lacks, and leaves device keys as they are.
  EXPECT_FALSE(storage.getItem("persistOther")) << "managed keys absent from the snapshot go";
  EXPECT_EQ(storage.getItem("theme"), "light") << "keys of the device stay";
  EXPECT_EQ(storage.getItem("DraftStore"), "{}");
  EXPECT_EQ(rig.database.records.at("1").at("lastActive"), 1'000'500);

  // Restoring an id with no record gives nothing.
  EXPECT_FALSE(rig.restore("404"));
}

TEST(AccountStorage, ARecordWithOnlyTheOlderSnapshotNameIsRead) {
  Rig rig;
  // A record in the older shape: only localStorageData, a numeric value and no isValid.
  rig.database.records["7"] = {{"userId", "7"},
                               {"token", "t7"},
                               {"localStorageData", {{"persistA", "a"}, {"persistN", 3}}},
                               {"lastActive", 5}};
  const auto restored = rig.restore("7");
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->managedStorageData.at("persistA"), "a");
  // Numbers in the snapshot come back as text, because local storage holds strings.
  EXPECT_EQ(restored->managedStorageData.at("persistN"), "3") << "values are converted to text";
  EXPECT_TRUE(restored->isValid) << "a missing isValid reads as true";
  const auto& rewritten = rig.database.records.at("7");
  // Restoring writes the record back in the newer shape, with both snapshot names equal.
  EXPECT_EQ(rewritten.at("localStorageData"), rewritten.at("managedStorageData"));
}

TEST(AccountStorage, StashRefusesMissingIds) {
  Rig rig;
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"", "token", "Invalid stashAccountData: missing userId"},
      {"42", "", "Invalid stashAccountData: missing token for 42"},
  };
  // Each call must fail with its exact message before anything is written, as the empty records
  // map shows.
  for (const auto& [userId, token, expected] : cases) {
    EXPECT_EQ(errorOf(rig.context, &rig.scheduler,
                      rig.accounts.stashAccountData(userId, token, std::nullopt, std::nullopt)),
              expected);
  }
  EXPECT_TRUE(rig.database.records.empty());
}

TEST(AccountStorage, EveryOperationIsBoundedByFiveSeconds) {
  struct Case {
    std::string operation;
    int skip;
    std::function<boost::asio::awaitable<void>(AccountStorage&)> run;
    std::string expected;
  };
  const auto restore = [](AccountStorage& accounts) -> boost::asio::awaitable<void> {
    co_await accounts.restoreAccountData("1");
  };
  const auto remove = [](AccountStorage& accounts) { return accounts.deleteAccount("1"); };
  const auto stash = [](AccountStorage& accounts) {
    return accounts.stashAccountData("2", "t2", std::nullopt, std::nullopt);
  };
  // Each case delays one database operation by 10,000,000 ms. The third case delays put during a
  // restore, because a restore reads the record and then writes it back with a new lastActive.
  const std::vector<Case> cases{
      {"put", 0, stash, "Timeout: IndexedDB put account (5000ms)"},
      {"get", 0, restore, "Timeout: IndexedDB get account (5000ms)"},
      {"put", 0, restore, "Timeout: IndexedDB put account record (5000ms)"},
      {"remove", 0, remove, "Timeout: IndexedDB delete account (5000ms)"},
  };
  for (const auto& c : cases) {
    Rig rig;
    // The stash runs before the behaviour is set, so the record exists and only the scripted
    // operation is slow.
    rig.stash("1", "t1");
    rig.database.behaviours[c.operation] = {10'000'000, std::nullopt, c.skip};
    const auto before = rig.scheduler.nowMs();
    EXPECT_EQ(errorOf(rig.context, &rig.scheduler, c.run(rig.accounts)), c.expected);
    // Exactly 5000 ms of virtual time pass, so the error comes from the timeout and not from the
    // delayed operation finishing.
    EXPECT_EQ(rig.scheduler.nowMs() - before, 5000) << c.expected;
  }

  // Reading every record falls back to the ones known in memory.
  Rig rig;
  rig.stash("1", "t1");
  rig.database.behaviours["getAll"] = {10'000'000, std::nullopt, 0};
  const testing::LogCapture logs;
  const auto all = rig.all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].userId, "1");
  EXPECT_EQ(logs.countContaining("Timeout: IndexedDB getAll accounts (5000ms)"), 1u);
}

TEST(AccountStorage, ADatabaseThatCannotOpenLeavesAnInMemoryMapForTheProcess) {
  // The open either fails at once with an error or hangs past the 5000 ms limit; both cases must
  // leave the same fallback.
  for (const auto& behaviour : {ScriptedAccountDatabase::Behaviour{0, "UnknownError", 0},
                                ScriptedAccountDatabase::Behaviour{10'000'000, std::nullopt, 0}}) {
    Rig rig;
    rig.database.behaviours["open"] = behaviour;
    const testing::LogCapture logs;
    rig.stash("1", "t1");
    rig.stash("2", "t2");
    // Two stashes log the fallback only once, and open is attempted once, so the database is not
    // tried again during this process.
    EXPECT_EQ(logs.countContaining("IndexedDB init failed; using in-memory fallback"), 1u);
    EXPECT_EQ(logs.countContaining("Timeout: IndexedDB open (5000ms)"),
              behaviour.delayMs > 0 ? 1u : 0u);
    EXPECT_TRUE(rig.accounts.usingFallback());
    EXPECT_EQ(rig.all().size(), 2u);
    EXPECT_EQ(rig.restore("1")->token, "t1");
    awaitVoid(rig.context, &rig.scheduler, rig.accounts.deleteAccount("1"));
    EXPECT_EQ(rig.all().size(), 1u);
    // Every record stayed in memory, so deleting one shrinks the in-memory list while the scripted
    // database stays empty.
    EXPECT_TRUE(rig.database.records.empty());
    EXPECT_EQ(std::count(rig.database.calls.begin(), rig.database.calls.end(), "open"), 1);
  }
}

TEST(AccountStorage, CloneAndClosingFailuresKeepRecordsInMemoryOtherFailuresPropagate) {
  Rig rig;
  // A DataCloneError on put keeps the record in memory instead of failing the stash.
  rig.database.behaviours["put"] = {0, "DataCloneError", 0};
  rig.stash("1", "t1");
  EXPECT_TRUE(rig.database.records.empty());
  EXPECT_EQ(rig.all().size(), 1u) << "the record kept in memory is listed";

  // Clears the put behaviour so the restore below can write its record back.
  rig.database.behaviours["put"] = {};
  // An InvalidStateError on get reads the record from memory, whereas the UnknownError and
  // QuotaExceededError below propagate with the database's own message.
  rig.database.behaviours["get"] = {0, "InvalidStateError", 0};
  const auto restored = rig.restore("1");
  ASSERT_TRUE(restored) << "a closing database is read from memory";
  EXPECT_EQ(restored->token, "t1");

  rig.database.behaviours["get"] = {0, "UnknownError", 0};
  EXPECT_EQ(errorOf(rig.context, &rig.scheduler,
                    [](AccountStorage& accounts) -> boost::asio::awaitable<void> {
                      co_await accounts.restoreAccountData("1");
                    }(rig.accounts)),
            "scripted get");
  rig.database.behaviours["put"] = {0, "QuotaExceededError", 0};
  EXPECT_EQ(errorOf(rig.context, &rig.scheduler,
                    rig.accounts.stashAccountData("3", "t3", std::nullopt, std::nullopt)),
            "scripted put");
}

TEST(AccountStorage, RestorationsRunOneAfterAnother) {
  Rig rig;
  rig.stash("1", "t1");
  rig.stash("2", "t2");
  rig.database.calls.clear();
  // Each get takes 100 ms, so unserialised restores would interleave their calls.
  rig.database.behaviours["get"] = {100, std::nullopt, 0};
  auto first = testing::Started<std::optional<StoredAccount>>(rig.context,
                                                              rig.accounts.restoreAccountData("1"));
  auto second = testing::Started<std::optional<StoredAccount>>(
      rig.context, rig.accounts.restoreAccountData("2"));
  testing::runUntil(rig.context, &rig.scheduler, [&] { return first.done() && second.done(); });
  // The second restore's get starts only after the first restore's put has finished.
  EXPECT_EQ(rig.database.calls,
            (std::vector<std::string>{"get:1", "get:1 done", "put:1", "put:1 done", "get:2",
                                      "get:2 done", "put:2", "put:2 done"}));
  // The restore that runs last owns local storage, so the second account's token is left in place.
  EXPECT_EQ(rig.storage->getItem("token"), "t2");
}

TEST(AccountStorage, TokensOnDiskAreSealed) {
  const testing::TempDirectory dir;
  {
    boost::asio::io_context context;
    ManualScheduler scheduler(0);
    auto local = LocalStorage::open(dir.path());
    local.appStorage->setItem("persistA", "a");
    AccountStorage accounts(scheduler, *local.appStorage,
                            std::make_unique<SqliteAccountDatabase>(local.database, local.vault));
    awaitVoid(context, &scheduler,
              accounts.stashAccountData("1", "secret-token-value", std::nullopt, std::nullopt));
  }
  // The file is read as raw bytes, so text stored in the clear would be found.
  std::ifstream file(dir.path() / LocalStorage::DATABASE_FILE_NAME, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(bytes.find("secret-token-value"), std::string::npos);
  // The snapshot key is found, which shows the file does hold the account data and the token check
  // is not vacuous.
  EXPECT_NE(bytes.find("persistA"), std::string::npos);

  // A fresh storage over the same directory reads the token back intact, so it is stored
  // recoverably and not merely left out.
  boost::asio::io_context context;
  ManualScheduler scheduler(0);
  auto local = LocalStorage::open(dir.path());
  AccountStorage accounts(scheduler, *local.appStorage,
                          std::make_unique<SqliteAccountDatabase>(local.database, local.vault));
  const auto all = await(context, &scheduler, accounts.getAllAccounts());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].token, "secret-token-value");
}

}  // namespace
}  // namespace nerix
