/*
 * Parses and normalises absolute addresses with Boost.URL, both for link notification payloads and
 * for launch arguments filtered by scheme.
 */
#include "shell/DeepLinks.hpp"

#include <boost/json/parse.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cctype>

namespace nerix::desktop {

std::optional<std::string> normalizeUrl(std::string_view text) {
  // An absolute address, with or without a fragment.
  const auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  boost::urls::url url(*parsed);
  url.normalize_scheme().normalize_authority();
  if (url.has_authority()) {
    url.normalize_path();
    if (url.encoded_path().empty()) url.set_path_absolute(true);
  }
  return std::string(url.buffer());
}

std::optional<std::vector<std::string>> parseDeepLinkPayload(std::string_view payload) {
  boost::system::error_code error;
  const auto value = boost::json::parse(payload, error);
  if (error || !value.is_array()) return std::nullopt;
  std::vector<std::string> links;
  for (const auto& element : value.as_array()) {
    // All or nothing: one invalid element rejects the whole payload, while "[]" yields an empty
    // list rather than nullopt.
    if (!element.is_string()) return std::nullopt;
    auto normalized = normalizeUrl(element.as_string());
    if (!normalized) return std::nullopt;
    links.push_back(std::move(*normalized));
  }
  return links;
}

std::vector<std::string> linksInArguments(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (const auto& argument : arguments) {
    const auto parsed = boost::urls::parse_uri(argument);
    if (!parsed) continue;
    std::string scheme(parsed->scheme());
    // Only the argument's scheme is lowered, so an entry of `schemes` matches only when it is
    // written in lower case.
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& wanted : schemes) {
      if (scheme != wanted) continue;
      if (auto normalized = normalizeUrl(argument)) links.push_back(std::move(*normalized));
      // Stops at the first matching scheme, so duplicate entries in `schemes` add no duplicate
      // link.
      break;
    }
  }
  return links;
}

}  // namespace nerix::desktop
