#pragma once

#include <string>
#include <string_view>

namespace nerix {

inline constexpr std::string_view REDACTED = "[redacted]";

// True for member, header and parameter names whose values are credentials: tokens, passwords,
// secrets, tickets, authorisation headers and cookies.
bool isSensitiveName(std::string_view name);

// True when a value under the name "code" must be hidden: verification and hand-off codes are
// secrets, the service's own error codes (UNKNOWN_CHANNEL, …) are not.
bool isSensitiveCode(std::string_view value);

// Masks the values of sensitive names in free text: `"token":"…"`, `password=…`,
// `Authorization: …`. Runs on every log line, so a secret that slipped into a message or a
// serialised payload is still kept out of the log.
std::string redactSecrets(std::string_view text);

}  // namespace nerix
