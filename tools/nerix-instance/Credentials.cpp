/*
 * Handles passwords and secrets with OpenSSL. Password hashes are stored as
 * `pbkdf2-sha256$iterations$salt$hash`, with base64 salt and hash. `parseHash` checks that form,
 * and both `isPasswordHash` and `verifyPassword` use it. Session tokens are 32 random bytes in
 * URL-safe base64, and `hashToken` turns a token into lowercase SHA-256 hex. Comparisons of
 * secrets go through `CRYPTO_memcmp`.
 */
#include "Credentials.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <vector>

namespace nerix::instance {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 10'000'000;

struct ParsedHash {
  int iterations = 0;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> hash;
};

// The text must split on `$` into exactly four parts. A missing `$` is accepted only at the last
// part: "a$b$c" fails at the third part, and "a$b$c$d$e" fails because a fourth `$` is found. The
// iteration count must be between 1000 and 10,000,000, the salt must not be empty, and the hash
// must be at least 16 bytes.
std::optional<ParsedHash> parseHash(std::string_view encoded) {
  std::array<std::string_view, 4> parts;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto dollar = encoded.find('$');
    if ((dollar == std::string_view::npos) != (i == parts.size() - 1)) return std::nullopt;
    parts[i] = encoded.substr(0, dollar);
    encoded = dollar == std::string_view::npos ? std::string_view{} : encoded.substr(dollar + 1);
  }
  if (parts[0] != kScheme) return std::nullopt;
  ParsedHash parsed;
  const auto [end, error] =
      std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), parsed.iterations);
  if (error != std::errc{} || end != parts[1].data() + parts[1].size() ||
      parsed.iterations < kMinIterations || parsed.iterations > kMaxIterations) {
    return std::nullopt;
  }
  auto salt = decodeBase64(parts[2]);
  auto hash = decodeBase64(parts[3]);
  if (!salt || !hash || salt->empty() || hash->size() < 16) return std::nullopt;
  parsed.salt = std::move(*salt);
  parsed.hash = std::move(*hash);
  return parsed;
}

}  // namespace

std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text) {
  // Only padded base64 is accepted, with a length that is a multiple of 4. Each group of 4
  // characters decodes to at most 3 bytes.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(text.size() / 4 * 3);
  const int length =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding bytes as data; drop them.
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  out.resize(static_cast<std::size_t>(length) - padding);
  return out;
}

bool isPasswordHash(std::string_view encoded) {
  return parseHash(encoded).has_value();
}

bool verifyPassword(std::string_view password, std::string_view encoded) {
  const auto parsed = parseHash(encoded);
  if (!parsed) return false;
  // The derived key has the same length as the stored hash, so the comparison below always covers
  // equal-sized buffers.
  std::vector<unsigned char> derived(parsed->hash.size());
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), parsed->salt.data(),
                        static_cast<int>(parsed->salt.size()), parsed->iterations, EVP_sha256(),
                        static_cast<int>(derived.size()), derived.data()) != 1) {
    return false;
  }
  return CRYPTO_memcmp(derived.data(), parsed->hash.data(), derived.size()) == 0;
}

// SHA-256 produces 32 bytes, so the result is 64 hex characters.
std::string hashToken(std::string_view token) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(token.data(), token.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}

std::string newSessionToken() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("no randomness for a session token");
  }
  // Encoding 32 bytes gives 44 characters ending in one `=`, plus a terminating NUL, so 48 bytes
  // is enough. After the padding is removed, the token is 43 characters.
  std::array<unsigned char, 48> encoded{};
  const int length = EVP_EncodeBlock(encoded.data(), bytes.data(), static_cast<int>(bytes.size()));
  std::string token(reinterpret_cast<const char*>(encoded.data()),
                    static_cast<std::size_t>(length));
  while (!token.empty() && token.back() == '=') token.pop_back();
  for (char& c : token) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return token;
}

}  // namespace nerix::instance

namespace nerix::instance {

std::string newDigitCode(int digits) {
  std::string code;
  while (static_cast<int>(code.size()) < digits) {
    unsigned char byte = 0;
    if (RAND_bytes(&byte, 1) != 1) throw std::runtime_error("no randomness for a code");
    // Bytes of 250 and above are dropped so every digit is equally likely.
    if (byte < 250) code.push_back(static_cast<char>('0' + byte % 10));
  }
  return code;
}

std::string makePasswordHash(std::string_view password) {
  // Fewer rounds than the seed's hashes: registrations in tests should not take seconds.
  constexpr int kIterations = 100'000;
  std::array<unsigned char, 16> salt{};
  std::array<unsigned char, 32> hash{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
      PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), kIterations, EVP_sha256(),
                        static_cast<int>(hash.size()), hash.data()) != 1) {
    throw std::runtime_error("cannot hash a password");
  }
  const auto base64 = [](const unsigned char* data, std::size_t size) {
    // For example, a 16-byte salt becomes 24 characters and a 32-byte hash becomes 44, both
    // padded. That keeps them in the form `decodeBase64` accepts.
    std::string out(((size + 2) / 3) * 4, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(length));
    return out;
  };
  return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" +
         base64(salt.data(), salt.size()) + "$" + base64(hash.data(), hash.size());
}

bool sameSecret(std::string_view a, std::string_view b) {
  // Lengths are compared first, so inputs of different lengths return false without comparing any
  // bytes.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace nerix::instance
