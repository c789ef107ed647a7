#pragma once

#include <string>
#include <string_view>

namespace nerix::instance {

// Password hashes are stored as "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>";
// passwords themselves never sit in the seed or in memory beyond the login request.
[[nodiscard]] bool isPasswordHash(std::string_view encoded);
[[nodiscard]] bool verifyPassword(std::string_view password, std::string_view encoded);

// Session tokens are kept only as their SHA-256 (lower-case hex).
[[nodiscard]] std::string hashToken(std::string_view token);

// A fresh session token: 32 random bytes, base64url without padding.
[[nodiscard]] std::string newSessionToken();

}  // namespace nerix::instance
