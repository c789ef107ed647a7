#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nerix::instance {

// Password hashes are stored as "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>";
// passwords themselves never sit in the seed or in memory beyond the login request.
[[nodiscard]] bool isPasswordHash(std::string_view encoded);
[[nodiscard]] bool verifyPassword(std::string_view password, std::string_view encoded);

// Standard base64 (with padding) decoded; nothing when empty or malformed.
[[nodiscard]] std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text);

// Session tokens are kept only as their SHA-256 (lower-case hex).
[[nodiscard]] std::string hashToken(std::string_view token);

// A fresh session token: 32 random bytes, base64url without padding.
[[nodiscard]] std::string newSessionToken();

// A fresh code of `digits` random decimal digits, as sent by text message.
[[nodiscard]] std::string newDigitCode(int digits);

// A PBKDF2-SHA256 hash of a new password in the stored form above.
[[nodiscard]] std::string makePasswordHash(std::string_view password);

// Compares two texts in constant time for equal lengths.
[[nodiscard]] bool sameSecret(std::string_view a, std::string_view b);

}  // namespace nerix::instance
