#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ExclusiveQueue.hpp"
#include "lib/Logger.hpp"
#include "lib/Scheduler.hpp"
#include "lib/StoredAccount.hpp"

namespace nerix {

// The accounts remembered on this device, each with a snapshot of its account-managed local keys
// so that switching back restores them. Every database operation is bounded by 5000 ms; when the
// database can't be opened an in-memory map serves for the rest of the process.
//
// Tokens at rest: the database seals each record's `token`. The "token" key is therefore left out
// of the stored snapshot (it would sit there in the clear); restoring puts the record's token back
// in its place.
class AccountStorage {
 public:
  static constexpr std::int64_t OPERATION_TIMEOUT_MS = 5000;
  // Labels of the bounded operations, as they appear in "Timeout: <label> (5000ms)".
  static constexpr std::string_view LABEL_OPEN = "IndexedDB open";
  static constexpr std::string_view LABEL_PUT = "IndexedDB put account";
  static constexpr std::string_view LABEL_GET_ALL = "IndexedDB getAll accounts";
  static constexpr std::string_view LABEL_DELETE = "IndexedDB delete account";
  static constexpr std::string_view LABEL_GET = "IndexedDB get account";
  static constexpr std::string_view LABEL_PUT_RECORD = "IndexedDB put account record";

  // Without a database the in-memory map serves from the start.
  AccountStorage(Scheduler& scheduler, AppStorage& storage,
                 std::unique_ptr<AccountDatabase> database,
                 Logger logger = Logger("AccountStorage"));
  AccountStorage(const AccountStorage&) = delete;
  AccountStorage& operator=(const AccountStorage&) = delete;

  // Remembers an account with the account-managed keys now in local storage and
  // `lastActive` = now. Throws "Invalid stashAccountData: missing userId" and
  // "Invalid stashAccountData: missing token for <id>".
  boost::asio::awaitable<void> stashAccountData(std::string userId, std::string token,
                                                std::optional<AccountUserData> userData,
                                                std::optional<boost::json::object> instance);
  // Writes the account's snapshot back into local storage (restorations run one after another),
  // updates its `lastActive` and returns it; nullopt when no record exists.
  boost::asio::awaitable<std::optional<StoredAccount>> restoreAccountData(std::string userId);
  // Every record (the in-memory ones when the database fails).
  boost::asio::awaitable<std::vector<StoredAccount>> getAllAccounts();
  boost::asio::awaitable<void> deleteAccount(std::string userId);
  boost::asio::awaitable<void> updateAccountUserData(std::string userId, AccountUserData userData);
  boost::asio::awaitable<void> updateAccountValidity(std::string userId, bool isValid);

  // True once the in-memory map replaced the database.
  bool usingFallback() const { return fallback_; }

  // "Timeout: <label> (5000ms)".
  static std::string timeoutMessage(std::string_view label);

 private:
  boost::asio::awaitable<bool> ensureOpen();
  boost::asio::awaitable<void> write(StoredAccount account, std::string_view label);
  boost::asio::awaitable<std::optional<StoredAccount>> read(std::string userId);
  boost::asio::awaitable<std::optional<StoredAccount>> restoreInTurn(std::string userId);
  std::map<std::string, std::string> captureManagedKeys() const;

  Scheduler& scheduler_;
  AppStorage& storage_;
  std::unique_ptr<AccountDatabase> database_;
  Logger logger_;
  bool opened_ = false;
  bool fallback_ = false;
  ExclusiveQueue openQueue_;
  ExclusiveQueue restoreQueue_;
  // Mirrors what was written during this process; serves alone after a fallback.
  std::map<std::string, StoredAccount> memory_;
};

}  // namespace nerix
