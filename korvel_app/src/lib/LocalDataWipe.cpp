/*
 * Implements the wipes as calls on AppStorage: logout clears every key, the drafts-keeping wipe
 * clears all but the draft store key, and an account switch swaps only the account-managed keys.
 */
#include "lib/LocalDataWipe.hpp"

#include "lib/SqliteDatabase.hpp"
#include "lib/StorageKeys.hpp"

namespace nerix::LocalDataWipe {

void wipeForLogout(AppStorage& storage) {
  storage.clear();
}

void wipeKeepingDrafts(AppStorage& storage) {
  storage.clearExcept({std::string(StorageKeys::DRAFT_STORE)});
}

bool isAccountManagedKey(std::string_view key) {
  return key == StorageKeys::TOKEN || key == StorageKeys::USER_ID ||
         key == StorageKeys::RUNTIME_CONFIG || key == StorageKeys::ACCOUNT_MANAGER ||
         key.starts_with("persist") || key.starts_with("korvel");
}

void replaceAccountManagedKeys(AppStorage& storage,
                               const std::vector<std::pair<std::string, std::string>>& incoming) {
  // Removals and writes share one database transaction, committed only after both loops finish.
  SqliteDatabase::Transaction transaction(*storage.database());
  for (const auto& key : storage.keys()) {
    if (isAccountManagedKey(key)) storage.removeItem(key);
  }
  for (const auto& [key, value] : incoming) {
    // The incoming pairs pass the same predicate, so an unmanaged key is never overwritten.
    if (isAccountManagedKey(key)) storage.setItem(key, value);
  }
  transaction.commit();
}

}  // namespace nerix::LocalDataWipe
