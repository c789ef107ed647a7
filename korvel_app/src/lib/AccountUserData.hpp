#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>

namespace nerix {

// What the device keeps about a remembered account's user to show it in the account list.
struct AccountUserData {
  std::string username;
  std::string discriminator;
  std::optional<std::string> email;
  std::optional<std::string> avatar;

  bool operator==(const AccountUserData&) const = default;

  boost::json::object toJson() const;
  // From a stored record or a user payload of the service (extra members are ignored); nullopt
  // when `username` is not a string or a member has the wrong type.
  static std::optional<AccountUserData> fromJson(const boost::json::value& value);
};

}  // namespace nerix
