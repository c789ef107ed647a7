#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "InstanceClock.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// The one-time tokens of links the instance e-mails (IP authorisation, password reset, e-mail
// verification and revert). Each works once; only its SHA-256 is kept.
class LinkTokens {
 public:
  enum class Kind { IpAuthorization, PasswordReset, VerifyEmail, EmailRevert };
  static constexpr auto kLifetime = std::chrono::hours(1);

  struct Link {
    Kind kind = Kind::VerifyEmail;
    Snowflake userId = 0;
    InstanceClock::TimePoint expiresAt{};
    std::string ticketHash;  // IP authorisation: the sign-in it approves
    std::string email;       // e-mail revert: the address to return to
  };

  // Stores a link expiring at `expiresAt` and returns its token.
  [[nodiscard]] std::string issue(Link link);
  // Uses up the live link with this token and kind; nothing when unknown, used or expired.
  [[nodiscard]] std::optional<Link> take(std::string_view token, Kind kind,
                                         InstanceClock::TimePoint now);

 private:
  std::unordered_map<std::string, Link> links_;  // by SHA-256 of the token
};

}  // namespace nerix::instance
