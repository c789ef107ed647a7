/*
 * Lookups on the transport-free ApiRequest: headers by name without regard to case, and the target
 * split at its first '?' into path and query.
 */
#include "ApiExchange.hpp"

#include <algorithm>
#include <cctype>

namespace nerix::instance {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // ASCII case folding through unsigned char, so bytes above 0x7F stay well defined.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The first match wins. An empty result can also mean a header whose value is empty, and hasHeader
// tells the two apart.
std::string_view ApiRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return {};
}

bool ApiRequest::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& entry) { return equalsIgnoringCase(entry.first, name); });
}

std::string_view ApiRequest::path() const {
  const std::string_view view{target};
  // With no '?', find gives npos and the whole target is the path.
  return view.substr(0, view.find('?'));
}

std::string_view ApiRequest::query() const {
  const std::string_view view{target};
  const auto mark = view.find('?');
  // "/a?x=1" gives "x=1"; a target without '?' gives an empty view.
  return mark == std::string_view::npos ? std::string_view{} : view.substr(mark + 1);
}

}  // namespace nerix::instance
