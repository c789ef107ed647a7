/*
 * Computes and checks time-based one-time codes. fromBase32 decodes the shared secret into raw key
 * bytes, and codeForStep turns a step number into a six-digit code with HMAC-SHA1. codeAt and
 * accepts map wall-clock time to a step, with accepts also trying one step on either side.
 */
#include "Totp.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cctype>
#include <stdexcept>

namespace nerix::instance {

std::optional<Totp> Totp::fromBase32(std::string_view secret) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::vector<unsigned char> key;
  // Each character adds 5 bits to buffer, and whenever 8 or more are waiting the top byte is
  // emitted: "MZ" gives 12 and 25, ten bits 0110011001, so one byte 0x66 with 2 bits left over.
  // Bits left over at the end are dropped.
  unsigned buffer = 0;
  int bits = 0;
  for (const char raw : secret) {
    if (raw == '=' || raw == ' ') continue;
    const auto value =
        kAlphabet.find(static_cast<char>(std::toupper(static_cast<unsigned char>(raw))));
    if (value == std::string_view::npos) return std::nullopt;
    buffer = (buffer << 5) | static_cast<unsigned>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      key.push_back(static_cast<unsigned char>((buffer >> bits) & 0xff));
    }
  }
  // Text of only padding or spaces, or a single character, yields no key byte and so no Totp.
  if (key.empty()) return std::nullopt;
  return Totp(std::move(key));
}

std::string Totp::codeForStep(long long step) const {
  // The step is written big-endian into 8 bytes: step 1 becomes seven zero bytes then 0x01.
  std::array<unsigned char, 8> counter{};
  for (int i = 7; i >= 0; --i) {
    counter[static_cast<std::size_t>(i)] = static_cast<unsigned char>(step & 0xff);
    step >>= 8;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  // SHA-1 yields 20 bytes; requiring at least 20 also keeps offset + 3, at most 18, inside the
  // MAC.
  if (HMAC(EVP_sha1(), key_.data(), static_cast<int>(key_.size()), counter.data(), counter.size(),
           mac.data(), &length) == nullptr ||
      length < 20) {
    throw std::runtime_error("HMAC-SHA1 failed");
  }
  // Dynamic truncation: four bytes at the offset named by the last nibble, top bit cleared.
  const unsigned offset = mac[length - 1] & 0x0f;
  const unsigned long binary = (static_cast<unsigned long>(mac[offset] & 0x7f) << 24) |
                               (static_cast<unsigned long>(mac[offset + 1]) << 16) |
                               (static_cast<unsigned long>(mac[offset + 2]) << 8) |
                               static_cast<unsigned long>(mac[offset + 3]);
  // For example, 1284755224 gives 755224; a short result such as 42 is left-padded to "000042".
  std::string code = std::to_string(binary % 1'000'000);
  code.insert(0, static_cast<std::size_t>(kDigits) - code.size(), '0');
  return code;
}

namespace {

long long stepOf(std::chrono::system_clock::time_point time) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  // Integer division floors for times after the epoch: 59 seconds is step 1, 60 seconds is step 2.
  return static_cast<long long>(seconds / Totp::kStep.count());
}

}  // namespace

std::string Totp::codeAt(std::chrono::system_clock::time_point time) const {
  return codeForStep(stepOf(time));
}

bool Totp::accepts(std::string_view code, std::chrono::system_clock::time_point time) const {
  // The length check also makes the memcmp below safe to run over expected.size() bytes of code.
  if (code.size() != static_cast<std::size_t>(kDigits)) return false;
  const long long step = stepOf(time);
  bool match = false;
  for (long long candidate = step - 1; candidate <= step + 1; ++candidate) {
    // Compared in constant time; every candidate is checked either way.
    const std::string expected = codeForStep(candidate);
    // match sits after || so that each comparison runs even after a hit.
    match = (CRYPTO_memcmp(expected.data(), code.data(), expected.size()) == 0) || match;
  }
  return match;
}

}  // namespace nerix::instance
