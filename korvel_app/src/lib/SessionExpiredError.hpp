#pragma once

#include <string_view>

#include "lib/NerixError.hpp"

namespace nerix {

// A remembered account's token was rejected by its instance: the account must sign in again.
class SessionExpiredError : public NerixError {
 public:
  static constexpr std::string_view NAME = "SessionExpiredError";
  static constexpr std::string_view MESSAGE = "Session expired";

  SessionExpiredError() : NerixError(std::string(NAME), std::string(MESSAGE)) {}
};

}  // namespace nerix
