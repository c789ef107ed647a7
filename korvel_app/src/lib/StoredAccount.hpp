#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "lib/AccountUserData.hpp"

namespace nerix {

// One remembered account as the account database keeps it: its token, display data, the
// account-managed local keys of its last use and the runtime snapshot of its instance.
struct StoredAccount {
  std::string userId;
  std::string token;
  std::optional<AccountUserData> userData;
  // The account-managed local keys, as they were when the account was last stashed.
  std::map<std::string, std::string> managedStorageData;
  std::int64_t lastActive = 0;
  std::optional<boost::json::object> instance;
  bool isValid = true;

  // The snapshot is written under both "localStorageData" and "managedStorageData".
  boost::json::object toJson() const;
  // Reads a stored record; the snapshot comes from "managedStorageData" when present, else from
  // "localStorageData", with non-text values converted to text. A missing `isValid` reads as
  // true. Throws JsonTypeError when `userId` is missing or a member has the wrong type; a missing
  // token reads as empty.
  static StoredAccount fromJson(const boost::json::object& record);
};

}  // namespace nerix
