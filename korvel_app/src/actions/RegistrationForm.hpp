#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace nerix {

// The values of the registration form and the request body they make.
struct RegistrationForm {
  static constexpr std::string_view PASSWORDS_DO_NOT_MATCH = "Passwords do not match";

  std::optional<std::string> globalName;
  std::optional<std::string> username;
  std::optional<std::string> email;
  std::optional<std::string> password;
  std::optional<std::string> confirmPassword;
  int birthYear = 0;
  int birthMonth = 0;
  int birthDay = 0;
  bool consent = false;
  std::optional<std::string> inviteCode;

  // "YYYY-MM-DD": four-digit year, two-digit month and day.
  std::string dateOfBirth() const;
  // `global_name`, `username`, `email`, `password`, `date_of_birth`, `consent`, `invite_code`,
  // members without a value left out. Throws NerixError "Passwords do not match" when a
  // confirmation was entered and differs, "Invalid date of birth" for an impossible date.
  boost::json::object body() const;
  // The minimal registration: `global_name`, `date_of_birth`, `consent` and the invite code.
  boost::json::object minimalBody() const;
};

}  // namespace nerix
