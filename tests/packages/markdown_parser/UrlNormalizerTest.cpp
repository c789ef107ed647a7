/*
 * Tests UrlNormalizer. normalizeWebUrl turns text into a canonical web address or gives nullopt.
 * normalize also accepts other schemes and returns the scheme and href. The cases cover host case,
 * default ports, credentials, dot segments, percent-encoding, international hosts mapped through
 * UTS 46, and IPv6 literals.
 */
#include <gtest/gtest.h>

#include "markdown_parser/UrlNormalizer.hpp"

namespace nerix::markdown {
namespace {

TEST(UrlNormalizer, WebAddressesInCanonicalForm) {
  struct Case {
    const char16_t* input;
    const char* href;  // nullptr: not an address
  };
  // Scheme and host are lowercased, a default port is dropped, credentials are removed, dot
  // segments are resolved, spaces are percent-encoded and backslashes are read as slashes. A port
  // that is too large, an empty or spaced host, or text without an http or https scheme gives
  // nullopt.
  const std::vector<Case> cases = {
      {u"https://Example.COM", "https://example.com/"},
      {u"HTTP://example.com:80/a", "http://example.com/a"},
      {u"https://example.com:444", "https://example.com:444/"},
      {u"https://u:p@example.com/x", "https://example.com/x"},
      {u"https://example.com/a/./b/../c", "https://example.com/a/c"},
      {u"https://example.com/a b?c d#e f", "https://example.com/a%20b?c%20d#e%20f"},
      {u"https:\\\\example.com\\x", "https://example.com/x"},
      {u"https://\u00FCber.de/\u00E4", "https://xn--ber-goa.de/%C3%A4"},
      {u"https://[::1]:8080/", "https://[::1]:8080/"},
      {u"https://example.com:99999", nullptr},
      {u"https://", nullptr},
      {u"https://exa mple.com", nullptr},
      {u"//example.com", nullptr},
      {u"example.com", nullptr},
      {u"mailto:a@b.co", nullptr},
  };
  for (const auto& c : cases) {
    const auto url = UrlNormalizer::normalizeWebUrl(c.input);
    if (c.href == nullptr) {
      // GoogleTest streams the message only when the check fails, which is when url holds a value,
      // so *url is read only then.
      EXPECT_FALSE(url.has_value()) << *url;
    } else {
      ASSERT_TRUE(url.has_value()) << c.href;
      EXPECT_EQ(*url, c.href);
    }
  }
}

TEST(UrlNormalizer, HostsGoThroughUts46) {
  struct Case {
    const char16_t* input;
    const char* href;  // nullptr: not an address
  };
  // Hosts come out as lowercase xn-- labels. The forms with and without the variation selector
  // give the same host, and the percent-encoded host gives the same result as the unencoded one.
  const std::vector<Case> cases = {
      {u"https://\u2603.net/x", "https://xn--n3h.net/x"},
      {u"https://i\u2764.ws", "https://xn--i-7iq.ws/"},
      {u"https://i\u2764\uFE0F.ws", "https://xn--i-7iq.ws/"},
      {u"https://XN--N3H.net", "https://xn--n3h.net/"},
      {u"https://fa\u00DF.de", "https://xn--fa-hia.de/"},
      {u"https://a\u00ADb.com", "https://ab.com/"},
      {u"https://%E2%98%83.net", "https://xn--n3h.net/"},
      // Browsers allow hyphens anywhere and labels of any length.
      {u"https://-a-.com", "https://-a-.com/"},
      {u"https://a\u05D0.com", nullptr},
      {u"https://\uFFFD.com", nullptr},
      {u"https://%FF.com", nullptr},
  };
  for (const auto& c : cases) {
    const auto url = UrlNormalizer::normalizeWebUrl(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url.has_value()) << *url;
    } else {
      ASSERT_TRUE(url.has_value()) << c.href;
      EXPECT_EQ(*url, c.href);
    }
  }
}

TEST(UrlNormalizer, Ipv6HostsAreCheckedAndWrittenCanonically) {
  struct Case {
    const char16_t* host;
    const char* canonical;  // nullptr: no address
  };
  const std::vector<Case> cases = {
      {u"[0:0:0:0:0:0:0:1]", "[::1]"},
      {u"[::1]", "[::1]"},
      {u"[::]", "[::]"},
      {u"[0::0]", "[::]"},
      {u"[ABCD::]", "[abcd::]"},
      {u"[0001:02:003::]", "[1:2:3::]"},
      {u"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
      // The first of two equally long zero runs is the one compressed.
      {u"[1:0:0:2:0:0:3:4]", "[1::2:0:0:3:4]"},
      // A single zero piece is not compressed.
      {u"[1:2:3:4:5:6:7::]", "[1:2:3:4:5:6:7:0]"},
      {u"[1:0:1:0:1:0:1:0]", "[1:0:1:0:1:0:1:0]"},
      {u"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"},
      {u"[::::]", nullptr},
      {u"[1::2::3]", nullptr},
      {u"[1:2:3:4:5:6:7:8:9]", nullptr},
      {u"[1:2:3:4:5:6:7]", nullptr},
      {u"[12345::]", nullptr},
      {u"[:1]", nullptr},
      {u"[1:]", nullptr},
      {u"[]", nullptr},
      {u"[::1%25eth0]", nullptr},
      {u"[::1.2.3]", nullptr},
      {u"[::1.2.3.4.5]", nullptr},
      {u"[::01.2.3.4]", nullptr},
      {u"[::1.2.3.256]", nullptr},
      {u"[1:2:3:4:5:6:7:1.2.3.4]", nullptr},
      {u"[example.com]", nullptr},
      {u"[::1", nullptr},
  };
  for (const auto& c : cases) {
    // Each host is placed in a full address with a path, and the expected text gets the same
    // wrapping.
    const auto url = UrlNormalizer::normalizeWebUrl(std::u16string(u"http://") + c.host + u"/y");
    if (c.canonical == nullptr) {
      EXPECT_FALSE(url.has_value()) << *url;
    } else {
      ASSERT_TRUE(url.has_value()) << c.canonical;
      EXPECT_EQ(*url, std::string("http://") + c.canonical + "/y");
    }
  }
}

TEST(UrlNormalizer, OtherSchemesKeepTheirText) {
  // The scheme is lowercased and the rest is kept as written.
  const auto mail = UrlNormalizer::normalize(u"MAILTO:a@b.co");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->scheme, "mailto");
  EXPECT_EQ(mail->href, "mailto:a@b.co");
  // normalize does not reject a javascript scheme; it reports it, lowercased.
  const auto script = UrlNormalizer::normalize(u"JavaScript:alert(1)");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->scheme, "javascript");
  // A scheme starting with a digit is not accepted, so nothing is returned.
  EXPECT_FALSE(UrlNormalizer::normalize(u"1http://x"));
}

}  // namespace
}  // namespace nerix::markdown
