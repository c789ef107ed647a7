/*
 * Masks credentials in log text. redactSecrets scans word by word, and when a word is a sensitive
 * name or "code" and is followed by ':' or '=', it replaces the value after it with REDACTED. A
 * quoted value ends at its matching quote, an authorization value at the end of the line, and any
 * other value at a blank or delimiter.
 */
#include "lib/LogRedaction.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "lib/ApiErrorCodes.hpp"

namespace nerix {
namespace {

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool isSensitiveName(std::string_view name) {
  const auto lower = lowered(name);
  // Matching is by substring of the lowered name, so "accessToken" and "X-Auth-Token" both count.
  static constexpr std::array<std::string_view, 8> fragments{
      "token", "password", "passwd", "secret", "authorization", "cookie", "ticket", "totp"};
  return std::any_of(fragments.begin(), fragments.end(), [&](std::string_view fragment) {
    return lower.find(fragment) != std::string::npos;
  });
}

// Any value that isn't a known API error code counts as sensitive.
bool isSensitiveCode(std::string_view value) {
  return !ApiErrorCodes::isKnownApiErrorCode(value);
}

std::string redactSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A character that doesn't start a run of name characters is copied unchanged, so each word is
    // checked once as a whole.
    if (!isNameChar(text[i]) || (i > 0 && isNameChar(text[i - 1]))) {
      out += text[i++];
      continue;
    }
    std::size_t nameEnd = i;
    while (nameEnd < text.size() && isNameChar(text[nameEnd])) ++nameEnd;
    const auto name = text.substr(i, nameEnd - i);
    out.append(name);
    i = nameEnd;
    const bool isCode = lowered(name) == "code";
    if (!isSensitiveName(name) && !isCode) continue;

    // Separator: an optional closing quote of a JSON member name, blanks, then ':' or '='.
    std::size_t j = i;
    if (j < text.size() && (text[j] == '"' || text[j] == '\'')) ++j;
    while (j < text.size() && text[j] == ' ') ++j;
    // A sensitive word not followed by ':' or '=' is plain prose and stays as it is.
    if (j >= text.size() || (text[j] != ':' && text[j] != '=')) continue;
    ++j;
    while (j < text.size() && text[j] == ' ') ++j;

    std::size_t valueStart = j;
    std::size_t valueEnd = j;
    if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
      const char quote = text[j];
      valueStart = j + 1;
      valueEnd = valueStart;
      while (valueEnd < text.size() && text[valueEnd] != quote) {
        // A backslash skips the next character, so an escaped quote doesn't end the value; an
        // unterminated quote runs to the end of the text.
        valueEnd += (text[valueEnd] == '\\' && valueEnd + 1 < text.size()) ? 2 : 1;
      }
      valueEnd = std::min(valueEnd, text.size());
    } else if (lowered(name).find("authorization") != std::string::npos) {
      // A header value may hold a scheme word and the credential: hide the rest of the line.
      while (valueEnd < text.size() && text[valueEnd] != '\n' && text[valueEnd] != '"') ++valueEnd;
    } else {
      while (valueEnd < text.size() && !std::isspace(static_cast<unsigned char>(text[valueEnd])) &&
             text[valueEnd] != ',' && text[valueEnd] != '&' && text[valueEnd] != '}' &&
             text[valueEnd] != ';') {
        ++valueEnd;
      }
    }
    const auto value = text.substr(valueStart, valueEnd - valueStart);
    // null, numbers and booleans under a sensitive name are still secrets, except for "code",
    // which only hides what isn't one of the service's error codes.
    if (value.empty() || value == "null" || (isCode && !isSensitiveCode(value))) continue;
    // With `password=hunter2`, i sits just after "password", so "=" is copied and "hunter2" is
    // replaced, giving `password=[redacted]`.
    out.append(text.substr(i, valueStart - i));
    out.append(REDACTED);
    i = valueEnd;
  }
  return out;
}

}  // namespace nerix
