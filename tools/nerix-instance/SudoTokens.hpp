#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "InstanceClock.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// Proof that the person at a session recently verified their identity again. The token is opaque
// random text (not a JWT) bound to one signed-in session; only its SHA-256 is kept.
class SudoTokens {
 public:
  static constexpr auto kLifetime = std::chrono::minutes(5);

  [[nodiscard]] std::string issue(const AuthSession& session, InstanceClock::TimePoint now);
  // Whether `token` was issued to this session and has not expired.
  [[nodiscard]] bool valid(std::string_view token, const AuthSession& session,
                           InstanceClock::TimePoint now) const;

 private:
  struct Grant {
    std::string sessionIdHash;
    InstanceClock::TimePoint expiresAt{};
  };
  std::unordered_map<std::string, Grant> grants_;  // by SHA-256 of the token
};

}  // namespace nerix::instance
