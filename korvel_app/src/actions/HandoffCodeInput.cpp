/*
 * Normalises the typed hand-off code and, once it is complete, asks the login flow for the code's
 * status and completes the login with the returned session. setInput keeps the field state: the
 * code, the code last looked up, an error text, and whether a lookup runs or the account was
 * added. Each change ends in a change notification.
 */
#include "actions/HandoffCodeInput.hpp"

#include <cctype>

namespace nerix {

namespace asio = boost::asio;

std::string HandoffCodeInput::normalize(std::string_view input) {
  std::string code;
  for (const unsigned char c : input) {
    if (code.size() == CODE_LENGTH) break;
    // The ASCII check drops letters that isalnum might accept in another locale. For example,
    // "ab-cd 12ef9" becomes "ABCD12EF", and the trailing 9 is never read.
    if (std::isalnum(c) && c < 0x80) code += static_cast<char>(std::toupper(c));
  }
  return code;
}

std::string HandoffCodeInput::display(std::string_view code) {
  if (code.size() <= 4) return std::string(code);
  // For example, "ABCDEFGH" shows as "ABCD-EFGH" and "ABCDE" as "ABCD-E".
  return std::string(code.substr(0, 4)) + "-" + std::string(code.substr(4));
}

HandoffCodeInput::HandoffCodeInput(LoginFlow& flow, Logger logger)
    : flow_(flow), logger_(std::move(logger)) {}

asio::awaitable<bool> HandoffCodeInput::setInput(std::string input) {
  code_ = normalize(input);
  if (code_.size() < CODE_LENGTH) {
    // Forgetting the last lookup lets the same code, typed again later, be looked up anew.
    lookedUp_.reset();
    error_.reset();
    changes_.notifyChanged();
    co_return false;
  }
  // No second request is made while one runs, after success, or for the code just tried.
  if (done_ || lookingUp_ || lookedUp_ == code_) co_return done_;
  // A copy, because code_ may change while the lookup is awaited.
  const auto code = code_;
  lookedUp_ = code;
  lookingUp_ = true;
  ++lookups_;
  error_.reset();
  changes_.notifyChanged();

  HandoffStatus status;
  std::exception_ptr failure;
  try {
    status = co_await flow_.actions().handoffStatus(code);
  } catch (...) {
    failure = std::current_exception();
  }
  lookingUp_ = false;
  if (failure) {
    logger_.warn("Hand-off lookup failed:", failure);
    error_ = std::string(INVALID_TEXT);
  } else if (status.status == "completed" && status.token && status.userId) {
    std::exception_ptr loginFailure;
    try {
      co_await flow_.completeLogin(*status.token, status.userId);
    } catch (...) {
      loginFailure = std::current_exception();
    }
    if (loginFailure) {
      logger_.error("Adding the handed-over account failed:", loginFailure);
      error_ = std::string(INVALID_TEXT);
    } else {
      done_ = true;
    }
  } else if (status.status == "pending") {
    error_ = std::string(PENDING_TEXT);
    lookedUp_.reset();  // the same code may be tried again once the browser is done
  } else {
    error_ = std::string(INVALID_TEXT);
  }
  changes_.notifyChanged();
  co_return done_;
}

}  // namespace nerix
