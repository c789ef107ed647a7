#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "actions/LoginFlow.hpp"
#include "lib/ChangeNotifier.hpp"
#include "lib/Logger.hpp"

namespace nerix {

// The code field of the "Add account" dialog: the user signs in in the browser, which shows an
// eight-character code, and types it here. The code is looked up as soon as eight valid
// characters are present; a completed hand-off adds the account and closes the dialog. The code
// stands for a session token: it is never logged.
class HandoffCodeInput {
 public:
  static constexpr std::size_t CODE_LENGTH = 8;
  static constexpr std::string_view PENDING_TEXT =
      "This code hasn't been used yet. Please complete login in your browser first.";
  static constexpr std::string_view INVALID_TEXT = "Invalid or expired code. Please try again.";

  // Upper-cased, only A–Z and 0–9 kept, at most eight characters.
  static std::string normalize(std::string_view input);
  // Two groups of four joined by "-" ("ABCD-EFGH"; shorter codes as far as they go).
  static std::string display(std::string_view code);

  explicit HandoffCodeInput(LoginFlow& flow, Logger logger = Logger("HandoffCodeInput"));

  // The field changed; looks the code up once it is complete. True when the account was added
  // (the dialog closes).
  boost::asio::awaitable<bool> setInput(std::string input);

  const std::string& code() const { return code_; }
  const std::optional<std::string>& error() const { return error_; }
  bool isLookingUp() const { return lookingUp_; }
  bool isDone() const { return done_; }
  // How many lookups were made (each complete code once).
  int lookups() const { return lookups_; }

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  LoginFlow& flow_;
  Logger logger_;
  std::string code_;
  std::optional<std::string> lookedUp_;
  std::optional<std::string> error_;
  bool lookingUp_ = false;
  bool done_ = false;
  int lookups_ = 0;
  ChangeNotifier changes_;
};

}  // namespace nerix
