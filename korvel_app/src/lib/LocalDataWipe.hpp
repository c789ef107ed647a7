#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/AppStorage.hpp"

// The three ways local data is wiped.
namespace nerix::LocalDataWipe {

// Signing out of the current account: everything goes.
void wipeForLogout(AppStorage& storage);

// A rejected session (gateway close 4004) or the crash screen's reset: everything but the
// drafts goes.
void wipeKeepingDrafts(AppStorage& storage);

// Keys that belong to the signed-in account: "token", "userId", "runtimeConfig",
// "AccountManager" and every key starting with "persist" or "korvel".
bool isAccountManagedKey(std::string_view key);

// Switching accounts: the managed keys of the old account are removed and the new account's
// are written; every other key stays. Pairs that are not managed keys are ignored.
void replaceAccountManagedKeys(AppStorage& storage,
                               const std::vector<std::pair<std::string, std::string>>& incoming);

}  // namespace nerix::LocalDataWipe
