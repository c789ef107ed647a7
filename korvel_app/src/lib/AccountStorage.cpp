/*
 * Keeps remembered accounts in an asynchronous database, bounding each call with a timeout, and
 * mirrors every write in an in-memory map. ensureOpen opens the database once, serialized by a
 * queue, and any open failure switches the object to the map for the rest of its life. Writes fall
 * back to the map on clone or closing failures, reads only on closing failures, and listing on any
 * failure. Restores run one at a time through a second queue and write the account's snapshot back
 * into local storage.
 */
#include "lib/AccountStorage.hpp"

#include "lib/LocalDataWipe.hpp"
#include "lib/NerixError.hpp"
#include "lib/StorageKeys.hpp"
#include "lib/WithTimeout.hpp"

namespace nerix {
namespace {

namespace asio = boost::asio;

// The failures after which a record is kept in memory instead: the data can't be copied into
// the database, or the database is closing.
bool asksForFallback(const std::exception_ptr& failure) {
  // Rethrowing is how the exception_ptr's type is tested; any other type returns false and the
  // caller rethrows the failure.
  try {
    std::rethrow_exception(failure);
  } catch (const DataCloneError&) {
    return true;
  } catch (const InvalidStateError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Narrower than asksForFallback: a read answers from memory only when the database is closing.
bool isClosing(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const InvalidStateError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Returns a copy, so the caller may change the account without touching the map.
std::optional<StoredAccount> lookup(const std::map<std::string, StoredAccount>& memory,
                                    const std::string& userId) {
  const auto it = memory.find(userId);
  if (it == memory.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// fallback_ starts true when no database is given, so ensureOpen returns before database_ is ever
// dereferenced.
AccountStorage::AccountStorage(Scheduler& scheduler, AppStorage& storage,
                               std::unique_ptr<AccountDatabase> database, Logger logger)
    : scheduler_(scheduler),
      storage_(storage),
      database_(std::move(database)),
      logger_(std::move(logger)),
      fallback_(!database_) {}

// With LABEL_OPEN this gives "Timeout: IndexedDB open (5000ms)".
std::string AccountStorage::timeoutMessage(std::string_view label) {
  return "Timeout: " + std::string(label) + " (" + std::to_string(OPERATION_TIMEOUT_MS) + "ms)";
}

asio::awaitable<bool> AccountStorage::ensureOpen() {
  if (fallback_) co_return false;
  if (opened_) co_return true;
  // The turn is held for the rest of the call, so only one open runs at a time.
  const auto turn = co_await openQueue_.acquire();
  // Both flags are checked again after the wait: a caller queued behind a finished open sees its
  // result and doesn't open a second time.
  if (fallback_) co_return false;
  if (opened_) co_return true;
  std::exception_ptr failure;
  try {
    auto work = database_->open();
    co_await withTimeout(scheduler_, OPERATION_TIMEOUT_MS, timeoutMessage(LABEL_OPEN),
                         std::move(work));
    opened_ = true;
  } catch (...) {
    failure = std::current_exception();
  }
  // Any failure, the timeout's included, turns the database off for good; no later call retries
  // the open.
  if (failure) {
    fallback_ = true;
    logger_.warn("IndexedDB init failed; using in-memory fallback", failure);
    co_return false;
  }
  co_return true;
}

asio::awaitable<void> AccountStorage::write(StoredAccount account, std::string_view label) {
  // Without a database the record lives only in memory_.
  if (!co_await ensureOpen()) {
    memory_.insert_or_assign(account.userId, std::move(account));
    co_return;
  }
  std::exception_ptr failure;
  try {
    auto work = database_->put(account.toJson());
    co_await withTimeout(scheduler_, OPERATION_TIMEOUT_MS, timeoutMessage(label), std::move(work));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Only clone and closing failures are absorbed; others propagate and leave memory_ unchanged.
    if (!asksForFallback(failure)) std::rethrow_exception(failure);
    logger_.warn("Keeping the account record in memory:", failure);
  }
  // Also reached after a successful put, so memory_ mirrors the database and getAllAccounts can
  // add back records the database refused.
  memory_.insert_or_assign(account.userId, std::move(account));
}

asio::awaitable<std::optional<StoredAccount>> AccountStorage::read(std::string userId) {
  if (!co_await ensureOpen()) co_return lookup(memory_, userId);
  std::optional<boost::json::object> record;
  std::exception_ptr failure;
  try {
    auto work = database_->get(userId);
    record = co_await withTimeout(scheduler_, OPERATION_TIMEOUT_MS, timeoutMessage(LABEL_GET),
                                  std::move(work));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Any failure other than a closing database propagates to the caller.
    if (!isClosing(failure)) std::rethrow_exception(failure);
    co_return lookup(memory_, userId);
  }
  // A record absent from the database may still be in memory after an earlier write fell back.
  if (!record) co_return lookup(memory_, userId);
  try {
    co_return StoredAccount::fromJson(*record);
  } catch (const JsonTypeError& error) {
    logger_.warn("Ignoring a damaged account record:", error);
    co_return std::nullopt;
  }
}

// Copies each account-managed key and its value from local storage, except the token key.
std::map<std::string, std::string> AccountStorage::captureManagedKeys() const {
  std::map<std::string, std::string> snapshot;
  for (const auto& key : storage_.keys()) {
    // The token is kept (sealed) in the record itself, never in the snapshot.
    if (key == StorageKeys::TOKEN || !LocalDataWipe::isAccountManagedKey(key)) continue;
    if (const auto* value = storage_.findItem(key)) snapshot.emplace(key, *value);
  }
  return snapshot;
}

asio::awaitable<void> AccountStorage::stashAccountData(
    std::string userId, std::string token, std::optional<AccountUserData> userData,
    std::optional<boost::json::object> instance) {
  // An empty id or token is rejected before anything is read or written.
  if (userId.empty()) throw ValidationError("Invalid stashAccountData: missing userId");
  if (token.empty()) {
    throw ValidationError("Invalid stashAccountData: missing token for " + userId);
  }
  StoredAccount account;
  account.userId = std::move(userId);
  account.token = std::move(token);
  account.userData = std::move(userData);
  // The snapshot holds local storage as it is at stash time, not at a later restore.
  account.managedStorageData = captureManagedKeys();
  account.lastActive = scheduler_.nowMs();
  account.instance = std::move(instance);
  co_await write(std::move(account), LABEL_PUT);
}

asio::awaitable<std::optional<StoredAccount>> AccountStorage::restoreAccountData(
    std::string userId) {
  // The turn lasts until restoreInTurn finishes, so two restores never interleave their writes
  // into local storage.
  const auto turn = co_await restoreQueue_.acquire();
  co_return co_await restoreInTurn(std::move(userId));
}

asio::awaitable<std::optional<StoredAccount>> AccountStorage::restoreInTurn(std::string userId) {
  auto account = co_await read(std::move(userId));
  if (!account) co_return std::nullopt;
  std::vector<std::pair<std::string, std::string>> incoming;
  // A token key found in the snapshot is skipped; the record's own token takes its place, and an
  // empty token adds no token key.
  for (const auto& [key, value] : account->managedStorageData) {
    if (key != StorageKeys::TOKEN) incoming.emplace_back(key, value);
  }
  if (!account->token.empty()) incoming.emplace_back(StorageKeys::TOKEN, account->token);
  LocalDataWipe::replaceAccountManagedKeys(storage_, incoming);
  account->lastActive = scheduler_.nowMs();
  // Writes a copy because the account is also returned.
  co_await write(*account, LABEL_PUT_RECORD);
  co_return account;
}

asio::awaitable<std::vector<StoredAccount>> AccountStorage::getAllAccounts() {
  std::vector<StoredAccount> accounts;
  // Copies in map order, that is sorted by user id.
  const auto fromMemory = [this] {
    std::vector<StoredAccount> all;
    for (const auto& [id, account] : memory_) all.push_back(account);
    return all;
  };
  if (!co_await ensureOpen()) co_return fromMemory();
  std::vector<boost::json::object> records;
  std::exception_ptr failure;
  try {
    auto work = database_->getAll();
    records = co_await withTimeout(scheduler_, OPERATION_TIMEOUT_MS, timeoutMessage(LABEL_GET_ALL),
                                   std::move(work));
  } catch (...) {
    failure = std::current_exception();
  }
  // Unlike read, any listing failure, a timeout included, falls back to memory after a warning.
  if (failure) {
    logger_.warn("Reading the stored accounts failed; using the accounts in memory:", failure);
    co_return fromMemory();
  }
  // Keyed by user id, so a duplicate keeps the last record read and the result comes out sorted by
  // id.
  std::map<std::string, StoredAccount> byId;
  for (const auto& record : records) {
    try {
      auto account = StoredAccount::fromJson(record);
      byId.insert_or_assign(account.userId, std::move(account));
    } catch (const JsonTypeError& error) {
      logger_.warn("Ignoring a damaged account record:", error);
    }
  }
  // Records that could only be kept in memory during this process.
  for (const auto& [id, account] : memory_) byId.try_emplace(id, account);
  for (auto& [id, account] : byId) accounts.push_back(std::move(account));
  co_return accounts;
}

asio::awaitable<void> AccountStorage::deleteAccount(std::string userId) {
  // Erased first, so the account is gone from memory even if the database call then fails or times
  // out.
  memory_.erase(userId);
  if (!co_await ensureOpen()) co_return;
  auto work = database_->remove(std::move(userId));
  co_await withTimeout(scheduler_, OPERATION_TIMEOUT_MS, timeoutMessage(LABEL_DELETE),
                       std::move(work));
}

// Reads the whole record and writes it back with only userData changed; nothing happens when no
// record exists.
asio::awaitable<void> AccountStorage::updateAccountUserData(std::string userId,
                                                            AccountUserData userData) {
  auto account = co_await read(std::move(userId));
  if (!account) co_return;
  account->userData = std::move(userData);
  co_await write(std::move(*account), LABEL_PUT_RECORD);
}

// Same read-modify-write as updateAccountUserData, changing only isValid.
asio::awaitable<void> AccountStorage::updateAccountValidity(std::string userId, bool isValid) {
  auto account = co_await read(std::move(userId));
  if (!account) co_return;
  account->isValid = isValid;
  co_await write(std::move(*account), LABEL_PUT_RECORD);
}

}  // namespace nerix
