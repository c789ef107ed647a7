#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/AccountUserData.hpp"

namespace nerix {

// A remembered account as the session keeps it in memory.
struct SessionAccount {
  std::string userId;
  std::string token;
  std::optional<AccountUserData> userData;
  std::int64_t lastActive = 0;
  // The runtime snapshot of the account's instance.
  std::optional<boost::json::object> instance;
  bool isValid = true;
};

}  // namespace nerix
