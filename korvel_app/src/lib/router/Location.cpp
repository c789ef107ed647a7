/*
 * Splits, resolves and normalises same-origin addresses, and reads and writes their query strings.
 * parse separates the hash, then the query, then the path. resolve combines a target with a base
 * the way a link does, cleaning the path with removeDotSegments. parseSearch and buildSearch
 * convert between a query string and ordered name-value pairs using the percent-coding helpers;
 * Location's query accessors reparse the query on every call.
 */
#include "lib/router/Location.hpp"

#include <cctype>

namespace nerix {

std::optional<std::string> Location::query(std::string_view name) const {
  // Parses the whole query on each call and returns the first parameter named `name`; later
  // duplicates are ignored.
  for (auto& [key, value] : LocationUtils::parseSearch(search)) {
    if (key == name) return std::move(value);
  }
  return std::nullopt;
}

QueryParams Location::queryParams() const {
  return LocationUtils::parseSearch(search);
}

namespace LocationUtils {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The characters that encodeURIComponent leaves unescaped. std::isalnum covers the letters and
// digits.
bool keptInComponent(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
      return true;
    default:
      return false;
  }
}

// Removes "." and ".." segments of an absolute path; ".." at the top stays at "/".
std::string removeDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  // Starts at 1 to skip the leading "/", which every path from resolve has. Example: "/a/b/../c/."
  // keeps a and b, then ".." drops b, c is kept, and the final "." marks a directory, giving
  // "/a/c/".
  std::size_t start = 1;
  bool endsInDirectory = false;
  while (start <= path.size()) {
    // The loop runs once past a trailing "/", so the empty last part is kept and "/a/" stays
    // "/a/".
    const auto end = std::min(path.find('/', start), path.size());
    const auto part = path.substr(start, end - start);
    endsInDirectory = false;
    if (part == ".") {
      endsInDirectory = true;
    } else if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      endsInDirectory = true;
    } else {
      kept.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto part : kept) {
    out += '/';
    out += part;
  }
  // An empty list means the path climbed to or stayed at the top, which is "/".
  if (out.empty() || endsInDirectory) out += '/';
  return out;
}

}  // namespace

bool isSameOriginPath(std::string_view href) {
  if (href.empty() || href[0] != '/') return false;
  if (href.size() > 1 && (href[1] == '/' || href[1] == '\\')) return false;
  for (const char c : href) {
    // Rejects bytes below 0x20 and DEL anywhere in the address.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

Location parse(std::string_view href) {
  Location location;
  // The hash is cut first, so a "?" inside the hash stays there: "/x?a=1#h?b" gives hash "#h?b"
  // and search "?a=1".
  const auto hashAt = href.find('#');
  if (hashAt != std::string_view::npos) {
    location.hash = std::string(href.substr(hashAt));
    href = href.substr(0, hashAt);
  }
  const auto queryAt = href.find('?');
  if (queryAt != std::string_view::npos) {
    location.search = std::string(href.substr(queryAt));
    href = href.substr(0, queryAt);
  }
  // A lone "?" or "#" is no query or hash.
  if (location.search == "?") location.search.clear();
  if (location.hash == "#") location.hash.clear();
  location.pathname = href.empty() ? "/" : std::string(href);
  return location;
}

std::string normalizePathname(std::string_view pathname) {
  if (pathname.empty()) return "/";
  auto end = pathname.size();
  while (end > 1 && pathname[end - 1] == '/') --end;
  return std::string(pathname.substr(0, end));
}

Location normalize(Location location) {
  location.pathname = normalizePathname(location.pathname);
  return location;
}

Location resolve(std::string_view target, const Location& base) {
  if (target.empty()) return base;
  const auto parsed = parse(target);
  Location out;
  // A bare hash keeps the base's path and query. A bare query keeps only the base path, so the
  // base hash is dropped.
  if (target[0] == '#') {
    out = base;
    out.hash = parsed.hash;
    return out;
  }
  if (target[0] == '?') {
    out.pathname = base.pathname;
    out.search = parsed.search;
    out.hash = parsed.hash;
    return out;
  }
  std::string path;
  if (target[0] == '/') {
    path = parsed.pathname;
  } else {
    // A relative target replaces the base's last segment. Example: against base "/g/123", "456"
    // gives "/g/456", and "../x" gives "/g/../x", which becomes "/x".
    const auto directoryEnd = base.pathname.rfind('/');
    path = base.pathname.substr(0, directoryEnd == std::string::npos ? 0 : directoryEnd) + "/" +
           parsed.pathname;
  }
  out.pathname = removeDotSegments(path);
  out.search = parsed.search;
  out.hash = parsed.hash;
  return out;
}

std::string encodeComponent(std::string_view value) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (keptInComponent(byte)) {
      out += c;
    } else {
      out += '%';
      // Each byte is escaped on its own, high nibble first. A space gives "%20", and a multi-byte
      // UTF-8 character gives one escape per byte.
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0f];
    }
  }
  return out;
}

std::string decodeComponent(std::string_view value, bool plusIsSpace) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // An escape needs two hex digits after the "%"; otherwise the "%" is copied as it is, so "%zz"
    // or a trailing "%2" stays literal.
    if (c == '+' && plusIsSpace) {
      out += ' ';
    } else if (c == '%' && i + 2 < value.size() && hexValue(value[i + 1]) >= 0 &&
               hexValue(value[i + 2]) >= 0) {
      // Decoding works on bytes, so the result may hold any byte, NUL included.
      out += static_cast<char>(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string buildSearch(const QueryParams& params) {
  std::string out;
  for (const auto& [key, value] : params) {
    out += out.empty() ? '?' : '&';
    out += encodeComponent(key);
    // The "=" is written even for an empty value: ("a", "") gives "?a=".
    out += '=';
    out += encodeComponent(value);
  }
  return out;
}

QueryParams parseSearch(std::string_view search) {
  if (!search.empty() && search[0] == '?') search.remove_prefix(1);
  QueryParams params;
  while (!search.empty()) {
    const auto end = search.find('&');
    const auto pair = search.substr(0, end);
    // Empty pieces from "&&" or a trailing "&" are skipped. A piece without "=" gets an empty
    // value, and only the first "=" splits, so "c=x=y" gives ("c", "x=y").
    if (!pair.empty()) {
      const auto equals = pair.find('=');
      params.emplace_back(
          decodeComponent(pair.substr(0, equals), true),
          equals == std::string_view::npos ? "" : decodeComponent(pair.substr(equals + 1), true));
    }
    if (end == std::string_view::npos) break;
    search.remove_prefix(end + 1);
  }
  return params;
}

}  // namespace LocationUtils
}  // namespace nerix
