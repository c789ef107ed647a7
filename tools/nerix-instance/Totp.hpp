#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nerix::instance {

// Time-based one-time passwords as authenticator apps compute them: HMAC-SHA1 over the count of
// 30-second steps since the Unix epoch, truncated to 6 digits.
class Totp {
 public:
  static constexpr std::chrono::seconds kStep{30};
  static constexpr int kDigits = 6;

  // The secret as base32 text (upper or lower case, padding and spaces ignored); nothing when
  // it is not valid base32.
  [[nodiscard]] static std::optional<Totp> fromBase32(std::string_view secret);

  [[nodiscard]] std::string codeAt(std::chrono::system_clock::time_point time) const;
  // Whether `code` is the code of the step of `time` or of one step before or after it, so a
  // code typed just as it rolled over still counts.
  [[nodiscard]] bool accepts(std::string_view code,
                             std::chrono::system_clock::time_point time) const;

 private:
  explicit Totp(std::vector<unsigned char> key) : key_(std::move(key)) {}
  [[nodiscard]] std::string codeForStep(long long step) const;

  std::vector<unsigned char> key_;
};

}  // namespace nerix::instance
