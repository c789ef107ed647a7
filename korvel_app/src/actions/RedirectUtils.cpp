/*
 * Two helpers for where a sign-in may send the user afterwards. `sameOriginPath` keeps a redirect
 * target only when it is a plain path on this origin and gives "/" otherwise. `parameter` walks a
 * query or fragment one "&"-separated pair at a time, decoding each key before comparing it and
 * returning the first match's decoded value.
 */
#include "actions/RedirectUtils.hpp"

#include <cctype>

namespace nerix::RedirectUtils {
namespace {

// Returns -1 for anything that is not a hex digit, so `decode` can leave a malformed escape as
// literal text.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form-style decoding: "+" becomes a space and "%XX" becomes one byte, while a bad escape such as
// "%zz" stays as written. For example, "a%3Db+c" becomes "a=b c".
std::string decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string sameOriginPath(const std::optional<std::string>& target) {
  if (!target || target->empty() || (*target)[0] != '/') return "/";
  // A second character of "/" or "\" is refused, so "//host/x" and "/\host" both give "/".
  if (target->size() > 1 && ((*target)[1] == '/' || (*target)[1] == '\\')) return "/";
  // Control characters (tabs, line breaks) are dropped by URL parsers and could turn the path
  // into one of the forms above.
  for (const char c : *target) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "/";
  }
  return *target;
}

std::optional<std::string> parameter(std::string_view queryOrFragment, std::string_view name) {
  if (!queryOrFragment.empty() && (queryOrFragment[0] == '?' || queryOrFragment[0] == '#')) {
    queryOrFragment.remove_prefix(1);
  }
  while (!queryOrFragment.empty()) {
    const auto end = queryOrFragment.find('&');
    const auto pair = queryOrFragment.substr(0, end);
    const auto equals = pair.find('=');
    // The key is decoded before the comparison, so "tok%65n" matches "token". With duplicate keys
    // the first pair wins.
    const auto key = decode(pair.substr(0, equals));
    if (key == name) {
      // A key with no "=" yields an empty string rather than nullopt.
      return equals == std::string_view::npos ? std::string() : decode(pair.substr(equals + 1));
    }
    if (end == std::string_view::npos) break;
    queryOrFragment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace nerix::RedirectUtils
