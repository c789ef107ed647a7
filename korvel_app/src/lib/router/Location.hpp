#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nerix {

// Query parameters in order; a name may repeat.
using QueryParams = std::vector<std::pair<std::string, std::string>>;

// An address of the client's own origin: the path, the query with its "?" and the hash with its
// "#" (each empty when absent).
struct Location {
  std::string pathname = "/";
  std::string search;
  std::string hash;

  // Path, query and hash together.
  std::string href() const { return pathname + search + hash; }
  // The decoded value of the first query parameter `name`.
  std::optional<std::string> query(std::string_view name) const;
  QueryParams queryParams() const;

  bool operator==(const Location&) const = default;
};

namespace LocationUtils {

// True when `href` names a path of this origin: it starts with a single "/" that is not
// followed by "/" or "\" (which a browser reads as another host) and holds no control
// characters.
bool isSameOriginPath(std::string_view href);

// Splits "path?query#hash". The path is taken as it is.
Location parse(std::string_view href);

// A path longer than "/" loses all trailing slashes; "/" stays.
std::string normalizePathname(std::string_view pathname);
Location normalize(Location location);

// Resolves `target` ("/abs", "rel/path", "?query", "#hash", "../up") against `base`, the way a
// browser resolves a link on the page at `base`. Dot segments are removed; a result can never
// climb above "/".
Location resolve(std::string_view target, const Location& base);

// Like encodeURIComponent: letters, digits and - _ . ! ~ * ' ( ) stay, every other byte becomes
// %XX.
std::string encodeComponent(std::string_view value);
// Percent-decodes %XX escapes ("+" also becomes a space when `plusIsSpace`); malformed escapes
// stay as they are.
std::string decodeComponent(std::string_view value, bool plusIsSpace = false);

// "?a=1&b=2", or "" without parameters.
std::string buildSearch(const QueryParams& params);
QueryParams parseSearch(std::string_view search);

}  // namespace LocationUtils
}  // namespace nerix
