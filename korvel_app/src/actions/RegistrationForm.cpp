/*
 * Turns the registration form's values into JSON request bodies. `dateOfBirth` checks the date
 * against the real calendar before formatting it. `body` first checks the password confirmation
 * and then adds every field. `minimalBody` leaves out the credentials. Both go through `put`,
 * which omits absent or empty strings.
 */
#include "actions/RegistrationForm.hpp"

#include <cstdio>

#include "lib/NerixError.hpp"

namespace nerix {
namespace {

// An empty string is treated like an absent one, so a blank field never reaches the body.
void put(boost::json::object& body, std::string_view key, const std::optional<std::string>& value) {
  if (value && !value->empty()) body[key] = *value;
}

// Gregorian rule: 2024 and 2000 are leap years, but 1900 is not.
bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must already be 1–12 for the array index; `dateOfBirth` checks the range before
  // calling this. For example, (2024, 2) gives 29.
  return month == 2 && isLeapYear(year) ? 29 : DAYS[month - 1];
}

}  // namespace

std::string RegistrationForm::dateOfBirth() const {
  // 2023-02-29 is refused because `daysInMonth` gives 28 for that month.
  if (birthYear < 1 || birthYear > 9999 || birthMonth < 1 || birthMonth > 12 || birthDay < 1 ||
      birthDay > daysInMonth(birthYear, birthMonth)) {
    throw ValidationError("Invalid date of birth");
  }
  // Room for any int, so that optimised builds see no possible truncation.
  char text[40];
  // Example: 987, 3, 5 gives "0987-03-05".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", birthYear, birthMonth, birthDay);
  return text;
}

boost::json::object RegistrationForm::body() const {
  // The check runs only when a confirmation was entered. A missing password counts as "", so an
  // empty confirmation matches it.
  if (confirmPassword && password.value_or("") != *confirmPassword) {
    throw ValidationError(std::string(PASSWORDS_DO_NOT_MATCH));
  }
  boost::json::object body;
  put(body, "global_name", globalName);
  put(body, "username", username);
  put(body, "email", email);
  put(body, "password", password);
  // Throws for an impossible date, so no body is returned after the password check passes.
  body["date_of_birth"] = dateOfBirth();
  body["consent"] = consent;
  put(body, "invite_code", inviteCode);
  return body;
}

boost::json::object RegistrationForm::minimalBody() const {
  boost::json::object body;
  put(body, "global_name", globalName);
  body["date_of_birth"] = dateOfBirth();
  body["consent"] = consent;
  put(body, "invite_code", inviteCode);
  return body;
}

}  // namespace nerix
