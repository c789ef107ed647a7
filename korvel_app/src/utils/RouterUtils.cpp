/*
 * Navigates the app router and maps links to in-app paths. transitionTo and replaceWith resolve a
 * path against the router, skip navigation to the current location, log, then push or replace.
 * clientPathOfLink accepts the app's nerix scheme, or http(s) links whose origin matches one of
 * ownOrigins, and rebuilds path, query and fragment from them. The result is kept only if
 * LocationUtils judges it a same-origin path.
 */
#include "utils/RouterUtils.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <cctype>

#include "lib/Logger.hpp"
#include "lib/router/Location.hpp"
#include "lib/router/Router.hpp"

namespace nerix::RouterUtils {
namespace {

const Logger& logger() {
  // Created on first use and shared by every call.
  static const Logger instance("RouterUtils");
  return instance;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // Cast to unsigned char first: tolower on a negative char is undefined.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "scheme://host:port" in lower case, the default port left out.
std::optional<std::string> originOf(const boost::urls::url_view& url) {
  const auto scheme = lower(url.scheme());
  // Only http and https with a non-empty host have an origin; anything else never matches an own
  // origin.
  if ((scheme != "http" && scheme != "https") || !url.has_authority() || url.host().empty()) {
    return std::nullopt;
  }
  // The host stays percent-encoded but lower-cased, so hosts match only when their encoded forms
  // agree.
  std::string origin = scheme + "://" + lower(url.encoded_host());
  if (url.has_port()) {
    const auto port = std::string(url.port());
    // Example: an https URL with port 443 yields the same origin as one without a port, while port
    // 8443 is kept.
    const bool defaultPort =
        (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
    if (!defaultPort && !port.empty()) origin += ":" + port;
  }
  return origin;
}

void go(Router& router, std::string_view path, bool replace, std::string_view what) {
  const auto target = router.resolveTo(path);
  // Navigating to where the router already is does nothing and logs nothing.
  if (target == router.state().location) return;
  logger().info(what, target.href());
  NavigateOptions options;
  options.replace = replace;
  router.navigate(target.href(), std::move(options));
}

}  // namespace

void transitionTo(Router& router, std::string_view path) {
  go(router, path, false, "transitionTo");
}

void replaceWith(Router& router, std::string_view path) {
  go(router, path, true, "replaceWith");
}

std::optional<std::string> clientPathOfLink(std::string_view url,
                                            const std::vector<std::string>& ownOrigins) {
  for (const char c : url) {
    // Control characters anywhere reject the link before parsing.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string path;
  // The scheme compares case-insensitively.
  if (lower(url.substr(0, colon)) == "nerix") {
    // The authority, when there is one, is the first segment of the path.
    auto rest = url.substr(colon + 1);
    while (rest.starts_with("/")) rest.remove_prefix(1);
    // Appended piece by piece: GCC 12 misreports `"…" + std::string` at -O3 (-Wrestrict).
    path.reserve(rest.size() + 1);
    path.push_back('/');
    path.append(rest);
  } else {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    const auto origin = originOf(*parsed);
    if (!origin) return std::nullopt;
    bool own = false;
    // Each candidate is parsed on every call; unparsable candidates are skipped.
    for (const auto& candidate : ownOrigins) {
      const auto candidateUrl = boost::urls::parse_uri(candidate);
      if (candidateUrl && originOf(*candidateUrl) == origin) own = true;
    }
    if (!own) return std::nullopt;
    // The encoded path is kept as is, so percent escapes reach the router unchanged.
    path = std::string(parsed->encoded_path());
    // An own origin without a path maps to the root.
    if (path.empty()) path.push_back('/');
    if (parsed->has_query()) {
      const auto query = parsed->encoded_query();
      path.push_back('?');
      path.append(query.data(), query.size());
    }
    if (parsed->has_fragment()) {
      const auto fragment = parsed->encoded_fragment();
      path.push_back('#');
      path.append(fragment.data(), fragment.size());
    }
  }
  // Both branches pass through this final check, so a nerix link can still be refused.
  if (!LocationUtils::isSameOriginPath(path)) return std::nullopt;
  return path;
}

}  // namespace nerix::RouterUtils
