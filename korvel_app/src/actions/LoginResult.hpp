#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <string>

#include "stores/AuthenticationStore.hpp"

namespace nerix {

// The answer of a sign-in (and of a password reset): a session, a second factor to give, or an IP
// address to authorise first. Tokens and tickets are credentials: never logged.
struct LoginResult {
  enum class Kind { Success, Mfa, IpAuthorizationRequired };

  static constexpr std::int64_t DEFAULT_RESEND_AVAILABLE_IN = 30;

  Kind kind = Kind::Success;
  // Success.
  std::string token;
  std::string userId;
  // Second factor and IP authorisation.
  std::string ticket;
  MfaMethods methods;
  // IP authorisation.
  std::string email;
  std::int64_t resendAvailableIn = DEFAULT_RESEND_AVAILABLE_IN;  // seconds

  bool isSuccess() const { return kind == Kind::Success; }
  bool isMfa() const { return kind == Kind::Mfa; }
  bool isIpAuthorizationRequired() const { return kind == Kind::IpAuthorizationRequired; }

  static LoginResult success(std::string token, std::string userId);
  // `token` and `user_id`, or `mfa` true with `ticket` and the method flags. Throws NerixError
  // "Malformed sign-in answer" for anything else.
  static LoginResult fromAnswer(const boost::json::value& answer);
  // `token` and `user_id` only.
  static LoginResult fromTokenAnswer(const boost::json::value& answer);
  // The error body of a 403 IP_AUTHORIZATION_REQUIRED: `ticket`, `email`, `resend_available_in`
  // (30 when absent).
  static LoginResult ipAuthorizationRequired(const boost::json::value& errorBody);
};

}  // namespace nerix
