/*
 * Each encoder walks its input byte by byte and keeps the characters its context allows. Every
 * other byte becomes an uppercase %XX escape through appendEscape. The two path-segment functions
 * also catch "." and "..", so a value cannot become a dot segment.
 */
#include "lib/UrlEncoding.hpp"

namespace nerix {
namespace {

constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";

bool isAlphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isUnreserved(char c) {
  return isAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Characters a path segment may hold unencoded besides the unreserved ones: the sub-delimiters,
// ":" and "@".
bool isSegmentCharacter(char c) {
  return isUnreserved(c) || std::string_view("!$&'()*+,;=:@").find(c) != std::string_view::npos;
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void appendEscape(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  out += '%';
  // The cast to unsigned char keeps bytes above 0x7F from shifting as negative values; a space
  // (0x20) becomes "%20".
  out += HEX_DIGITS[byte >> 4];
  out += HEX_DIGITS[byte & 0x0F];
}

// "." or ".." as a segment is resolved away by URL normalisation; encoded, it is plain text.
std::string encodeDots(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "%2E";
  return out;
}

// The number of dots when `encoded` spells "." or ".." with literal dots or %2E escapes, else 0.
std::size_t dotSegmentLength(std::string_view encoded) {
  std::size_t dots = 0;
  // The count grows by one for each literal dot or three-character escape. "%2E." gives 2,
  // ".%2E%2E" gives 3 and so 0 below, and an empty string gives 0.
  for (std::size_t i = 0; i < encoded.size(); ++dots) {
    if (encoded[i] == '.') {
      i += 1;
    } else if (encoded.substr(i, 3) == "%2E" || encoded.substr(i, 3) == "%2e") {
      i += 3;
    } else {
      return 0;
    }
  }
  return dots <= 2 ? dots : 0;
}

}  // namespace

std::string encodePathSegment(std::string_view value) {
  // Only an exact "." or ".." is a dot segment; "..." or "a.b" keep their dots.
  if (value == "." || value == "..") return encodeDots(value.size());
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (isUnreserved(c) || c == '@') {
      out += c;
    } else {
      appendEscape(out, c);
    }
  }
  return out;
}

std::string confinePathSegment(std::string_view encoded) {
  if (const auto dots = dotSegmentLength(encoded); dots > 0) return encodeDots(dots);
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    // A "%" counts as an escape only when two hex digits follow it: "%2F" stays, while "%zz" or a
    // trailing "%" becomes "%25".
    const bool escape = c == '%' && i + 2 < encoded.size() && isHexDigit(encoded[i + 1]) &&
                        isHexDigit(encoded[i + 2]);
    if (isSegmentCharacter(c) || escape) {
      out += c;
    } else {
      appendEscape(out, c);
    }
  }
  return out;
}

std::string encodeUriComponent(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (isAlphanumeric(c) || std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
      out += c;
    } else {
      appendEscape(out, c);
    }
  }
  return out;
}

std::string formEncode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (isAlphanumeric(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      appendEscape(out, c);
    }
  }
  return out;
}

}  // namespace nerix
