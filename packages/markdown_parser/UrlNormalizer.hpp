#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nerix::markdown {

// An absolute address in canonical form (as a browser would serialise it).
struct NormalizedUrl {
  std::string scheme;  // lower case, without ":"
  std::string href;    // ASCII: host in IDNA ASCII form, non-ASCII elsewhere percent-encoded
};

// A small WHATWG-style parser for the addresses that links carry: http and https get the full
// treatment (host through IDNA UTS 46 and lower-cased, default port dropped, user name and
// password removed, dot segments resolved, path at least "/"); other schemes keep their text,
// with controls, blanks and non-ASCII percent-encoded. Relative or malformed input gives none.
class UrlNormalizer {
 public:
  static std::optional<NormalizedUrl> normalize(std::u16string_view input);
  // Only http and https addresses.
  static std::optional<std::string> normalizeWebUrl(std::u16string_view input);
};

}  // namespace nerix::markdown
