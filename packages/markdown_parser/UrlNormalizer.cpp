/*
 * Turns link addresses into the canonical text a browser would produce. normalize trims the input,
 * strips tabs and line breaks, and reads a scheme. For any scheme other than http and https it
 * only percent-encodes the rest. For http and https it splits off the authority, drops
 * credentials, and sends the host through normalizeHost (an IPv6 parse, or percent-decoding plus
 * UTS 46 through the shared ICU object from uts46). It then checks the port and builds the path
 * with appendEncoded and resolveDotSegments, followed by the query and fragment. Any failure on
 * the way gives nullopt, and normalizeWebUrl keeps only the web results.
 */
#include "markdown_parser/UrlNormalizer.hpp"

#include <unicode/uidna.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "markdown_parser/Ipv6Address.hpp"
#include "markdown_parser/TextUtils.hpp"

namespace nerix::markdown {

namespace {

// Characters a scheme may contain after its first letter.
bool isSchemeChar(char16_t c) {
  return TextUtils::isAsciiAlnum(c) || c == u'+' || c == u'-' || c == u'.';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Appends a code unit run, percent-encoding non-ASCII (as UTF-8) and the listed ASCII characters.
void appendEncoded(std::string& out, std::u16string_view text, std::string_view encodeSet,
                   bool encodeSpace) {
  // Works on UTF-8 bytes, so a non-ASCII character is encoded byte by byte: U+00E9 is C3 A9 and
  // becomes "%C3%A9". Every byte from 0x7F up is encoded, which covers DEL and every byte of a
  // multi-byte UTF-8 sequence.
  std::string utf8;
  TextUtils::appendUtf8(utf8, text);
  for (const char ch : utf8) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x7F || (byte == ' ' && encodeSpace) ||
        encodeSet.find(ch) != std::string_view::npos) {
      // Room for "%", two hex digits and the terminating NUL.
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", byte);
      out += buffer;
    } else {
      out.push_back(ch);
    }
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes only complete "%XY" triplets with two hex digits. Anything else, such as "%zz" or a "%"
// too close to the end, is kept as it stands; "a%2Eb" gives "a.b".
std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Applied to the ASCII form after decoding and IDNA, so characters brought in by percent-decoding
// or mapping are caught too.
bool isForbiddenHostChar(unsigned char c) {
  return c <= 0x20 || c == 0x7F || c == '#' || c == '%' || c == '/' || c == ':' || c == '<' ||
         c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
         c == '|';
}

// UTS 46 processing as browsers apply it to hosts: non-transitional, bidi and joiner rules
// checked, no STD3 restriction. The object is immutable and shared by every thread.
const UIDNA* uts46() {
  // A function-local static is built once, even when the first calls are concurrent. If ICU fails
  // to open the object, null is kept, and every later domain that needs full processing fails.
  static const std::unique_ptr<UIDNA, decltype(&uidna_close)> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    if (U_FAILURE(status)) opened = nullptr;
    return std::unique_ptr<UIDNA, decltype(&uidna_close)>(opened, &uidna_close);
  }();
  return idna.get();
}

// Browsers do not hold hosts to DNS length limits or hyphen placement.
constexpr std::uint32_t IGNORED_IDNA_ERRORS =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Looks for a label that starts with "xn--" in any case. The loop also visits the empty label
// after a trailing dot and ends once start passes the end.
bool hasAceLabel(std::string_view domain) {
  std::size_t start = 0;
  while (start <= domain.size()) {
    auto dot = domain.find('.', start);
    if (dot == std::string_view::npos) dot = domain.size();
    const auto label = domain.substr(start, dot - start);
    if (label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' &&
        label[3] == '-') {
      return true;
    }
    start = dot + 1;
  }
  return false;
}

// A domain (UTF-8) to its ASCII form by UTS 46. ASCII names without a punycode label only
// need lower-casing, which is what the full processing would give them.
std::optional<std::string> domainToAscii(std::string domain) {
  // Pure ASCII names without an xn-- label skip ICU. A name with an xn-- label must still go
  // through ICU so that its punycode is processed.
  bool ascii = true;
  for (const char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii && !hasAceLabel(domain)) {
    for (auto& c : domain) c = lower(c);
    return domain;
  }
  const UIDNA* idna = uts46();
  // The cap keeps the length and the buffer size within the int32 values ICU takes.
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
    return std::nullopt;
  }
  // The first guess leaves 16 bytes of slack.
  std::string out(domain.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t written =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                               out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
    // On overflow, ICU reports the length it needs, and the second pass uses exactly that; a
    // second overflow falls through to nullopt.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && written > 0) {
      out.assign(static_cast<std::size_t>(written), '\0');  // the length it needs
      continue;
    }
    // Errors outside IGNORED_IDNA_ERRORS, such as bidi or joiner violations, reject the host; the
    // ignored errors still let the output through.
    if (U_FAILURE(status) || (info.errors & ~IGNORED_IDNA_ERRORS) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
  }
  return std::nullopt;
}

// Host to its ASCII form: an IPv6 address in brackets in canonical form, or a domain through
// UTS 46 (non-transitional), lower case.
std::optional<std::string> normalizeHost(std::u16string_view host) {
  if (host.empty()) return std::nullopt;
  // A bracketed host must end with "]" and hold a valid IPv6 address. The output is rebuilt from
  // the parsed address rather than copied from the input.
  if (host.front() == u'[') {
    if (host.size() < 2 || host.back() != u']') return std::nullopt;
    const auto address = Ipv6Address::parse(TextUtils::toUtf8(host.substr(1, host.size() - 2)));
    if (!address) return std::nullopt;
    std::string bracketed = "[";
    bracketed += address->toString();
    bracketed.push_back(']');
    return bracketed;
  }
  // Percent-escapes are decoded before IDNA, so "%41.com" becomes "A.com" and then "a.com". An
  // empty result is rejected.
  auto ascii = domainToAscii(percentDecode(TextUtils::toUtf8(host)));
  if (!ascii || ascii->empty()) return std::nullopt;
  for (const char c : *ascii) {
    if (isForbiddenHostChar(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return ascii;
}

// Resolves "." and ".." segments of an already encoded path that starts with "/".
std::string resolveDotSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  // Starts at 1 to skip the leading slash. Dot segments match case-insensitively, with "%2e"
  // counting as a dot. A dot segment in last place leaves an empty segment so the output ends in a
  // slash: "/a/b/../c" gives "/a/c", "/a/." gives "/a/", and "/.." stays "/".
  std::size_t start = 1;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    const auto segment = path.substr(start, end - start);
    const bool last = slash == std::string_view::npos;
    std::string lowered(segment);
    for (auto& c : lowered) c = lower(c);
    if (lowered == "." || lowered == "%2e") {
      if (last) segments.emplace_back();
    } else if (lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e") {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto segment : segments) {
    out.push_back('/');
    out += segment;
  }
  return out.empty() ? "/" : out;
}

// Cuts `text` at the first `separator`; returns what followed it, if it was there.
std::optional<std::u16string_view> splitOff(std::u16string_view& text, char16_t separator) {
  const auto at = text.find(separator);
  if (at == std::u16string_view::npos) return std::nullopt;
  const auto after = text.substr(at + 1);
  text = text.substr(0, at);
  return after;
}

}  // namespace

std::optional<NormalizedUrl> UrlNormalizer::normalize(std::u16string_view input) {
  // Leading and trailing controls and spaces are ignored; tabs and line breaks are removed.
  while (!input.empty() && input.front() <= 0x20) input.remove_prefix(1);
  while (!input.empty() && input.back() <= 0x20) input.remove_suffix(1);
  std::u16string text;
  text.reserve(input.size());
  for (const char16_t c : input) {
    if (c != u'\t' && c != u'\n' && c != u'\r') text.push_back(c);
  }
  // A scheme starts with an ASCII letter and runs over letters, digits, "+", "-" and "." up to a
  // colon. Without that colon, as with a relative path, there is no URL.
  if (text.empty() || !TextUtils::isAsciiLetter(text[0])) return std::nullopt;
  std::size_t colon = 1;
  while (colon < text.size() && isSchemeChar(text[colon])) ++colon;
  if (colon >= text.size() || text[colon] != u':') return std::nullopt;

  NormalizedUrl url;
  // Every scheme character is ASCII at this point, so the narrowing cast loses nothing.
  for (std::size_t i = 0; i < colon; ++i) url.scheme.push_back(lower(static_cast<char>(text[i])));
  const std::u16string_view rest = std::u16string_view(text).substr(colon + 1);
  const bool special = url.scheme == "http" || url.scheme == "https";
  // Other schemes, such as mailto, keep their text. Only controls and non-ASCII bytes are encoded,
  // and inner spaces stay as they are.
  if (!special) {
    url.href = url.scheme + ":";
    appendEncoded(url.href, rest, "", false);
    return url;
  }

  // Any number of slashes or backslashes, including none, may come before the authority, so
  // "https:example.com" also gives the host example.com.
  std::size_t i = 0;
  while (i < rest.size() && (rest[i] == u'/' || rest[i] == u'\\')) ++i;
  std::size_t authorityEnd = i;
  while (authorityEnd < rest.size() && rest[authorityEnd] != u'/' && rest[authorityEnd] != u'\\' &&
         rest[authorityEnd] != u'?' && rest[authorityEnd] != u'#') {
    ++authorityEnd;
  }
  std::u16string_view authority = rest.substr(i, authorityEnd - i);
  const auto at = authority.rfind(u'@');
  if (at != std::u16string_view::npos) authority.remove_prefix(at + 1);  // user name and password
  std::u16string_view host = authority;
  std::u16string_view port;
  // A colon counts as the port separator only when it comes after the last "]", so the colons
  // inside "[::1]" stay in the host.
  const auto portColon = authority.rfind(u':');
  const auto bracket = authority.rfind(u']');
  if (portColon != std::u16string_view::npos &&
      (bracket == std::u16string_view::npos || portColon > bracket)) {
    host = authority.substr(0, portColon);
    port = authority.substr(portColon + 1);
  }
  const auto asciiHost = normalizeHost(host);
  if (!asciiHost) return std::nullopt;
  std::string portText;
  if (!port.empty()) {
    unsigned long value = 0;
    for (const char16_t c : port) {
      if (!TextUtils::isAsciiDigit(c)) return std::nullopt;
      value = value * 10 + (c - u'0');
      if (value > 65535) return std::nullopt;
    }
    const unsigned long defaultPort = url.scheme == "http" ? 80 : 443;
    if (value != defaultPort) {
      portText.push_back(':');
      portText += std::to_string(value);
    }
  }

  std::u16string_view tail = rest.substr(authorityEnd);
  // The fragment is cut off first, so a "?" after "#" stays in the fragment: "/p#a?b" gives
  // fragment "a?b" and no query.
  const auto fragment = splitOff(tail, u'#');
  const auto query = splitOff(tail, u'?');
  std::u16string path(tail);
  for (auto& c : path) {
    if (c == u'\\') c = u'/';
  }
  // Built by appending: GCC 12 at -O3 wrongly reports `"/" + path` as an overlapping copy.
  std::string encodedPath;
  // The path always starts with "/", even when it is empty.
  if (path.empty() || path.front() != u'/') encodedPath.push_back('/');
  // Dot segments are resolved on the encoded text, so resolveDotSegments must also match the "%2e"
  // forms.
  appendEncoded(encodedPath, path, "\"<>`{}", true);

  url.href = url.scheme + "://" + *asciiHost + portText + resolveDotSegments(encodedPath);
  if (query) {
    url.href.push_back('?');
    appendEncoded(url.href, *query, "\"#<>'", true);
  }
  if (fragment) {
    url.href.push_back('#');
    appendEncoded(url.href, *fragment, "\"<>`", true);
  }
  return url;
}

std::optional<std::string> UrlNormalizer::normalizeWebUrl(std::u16string_view input) {
  auto url = normalize(input);
  // normalize also succeeds for other schemes, so those are rejected here.
  if (!url || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
  return std::move(url->href);
}

}  // namespace nerix::markdown
