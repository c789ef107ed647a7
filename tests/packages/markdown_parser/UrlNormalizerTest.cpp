#include <gtest/gtest.h>

#include "markdown_parser/UrlNormalizer.hpp"

namespace nerix::markdown {
namespace {

TEST(UrlNormalizer, WebAddressesInCanonicalForm) {
  struct Case {
    const char16_t* input;
    const char* href;  // nullptr: not an address
  };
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
      EXPECT_FALSE(url.has_value()) << *url;
    } else {
      ASSERT_TRUE(url.has_value()) << c.href;
      EXPECT_EQ(*url, c.href);
    }
  }
}

TEST(UrlNormalizer, OtherSchemesKeepTheirText) {
  const auto mail = UrlNormalizer::normalize(u"MAILTO:a@b.co");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->scheme, "mailto");
  EXPECT_EQ(mail->href, "mailto:a@b.co");
  const auto script = UrlNormalizer::normalize(u"JavaScript:alert(1)");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->scheme, "javascript");
  EXPECT_FALSE(UrlNormalizer::normalize(u"1http://x"));
}

}  // namespace
}  // namespace nerix::markdown
