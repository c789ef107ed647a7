#pragma once

#include <string>
#include <string_view>

namespace nerix {

// Percent-encodes a value as one path segment: only the unreserved characters (A-Z a-z 0-9
// "-" "." "_" "~") and "@" stay as they are; every other byte becomes %XX. A value that is
// exactly "." or ".." is encoded as well, so no value can add, leave or climb path segments.
std::string encodePathSegment(std::string_view value);

// Confines a value that its caller has percent-encoded already (a reaction's emoji) to one path
// segment without encoding it twice: characters allowed in a segment and well-formed %XX escapes
// stay, everything else ("/", "?", "#", a "%" not starting an escape, spaces, bytes outside
// ASCII) is encoded, and "." or ".." (also written as escapes) becomes "%2E" or "%2E%2E".
std::string confinePathSegment(std::string_view encoded);

// Percent-encodes a value the way a browser's encodeURIComponent does: A-Z a-z 0-9 and
// "-" "_" "." "!" "~" "*" "'" "(" ")" stay, every other byte (UTF-8) becomes %XX. Reaction emoji
// travel in routes this way ("party:42" becomes "party%3A42").
std::string encodeUriComponent(std::string_view value);

// Encodes a value for an application/x-www-form-urlencoded query or body: alphanumerics and
// "*" "-" "." "_" stay, a space becomes "+", every other byte becomes %XX.
std::string formEncode(std::string_view value);

}  // namespace nerix
