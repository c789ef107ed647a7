#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "actions/LoginFlow.hpp"
#include "lib/Logger.hpp"
#include "lib/Scheduler.hpp"

namespace nerix {

// The page the identity provider sends the user back to, with "code", "state", "error" and
// "error_description" in its query.
class SsoCallbackPage {
 public:
  static constexpr std::int64_t TIMEOUT_MS = 30000;
  static constexpr std::string_view MISSING_CODE =
      "Missing SSO code or state. Please try signing in again.";
  static constexpr std::string_view TIMED_OUT = "SSO sign-in timed out. Please try again.";

  struct Outcome {
    bool completed = false;
    std::optional<std::string> error;
    // Where the client went: the answer's `redirect_to` when it is a path of this origin, else
    // "/".
    std::optional<std::string> redirectedTo;
  };

  SsoCallbackPage(LoginFlow& flow, Scheduler& scheduler, Logger logger = Logger("SsoCallback"));

  // Handles the callback's query text ("code=…&state=…"); navigates on success.
  boost::asio::awaitable<Outcome> handle(std::string query);

 private:
  LoginFlow& flow_;
  Scheduler& scheduler_;
  Logger logger_;
};

}  // namespace nerix
