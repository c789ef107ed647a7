/*
 * Checks four percent-encoders against tables of input and expected output. The encoders differ in
 * which characters stay literal, how they treat "." and "..", and whether existing escapes
 * survive. Non-ASCII text is escaped one UTF-8 byte at a time with uppercase hex, and an embedded
 * NUL is escaped like any other byte.
 */
#include <gtest/gtest.h>

#include "lib/UrlEncoding.hpp"

namespace nerix {
namespace {

// These are string_views so that a case can carry an embedded NUL when its length is given.
struct EncodingCase {
  std::string_view input;
  std::string_view expected;
};

// "." and ".." are escaped in full, so the result can never act as a dot segment. A dot next to
// other characters, as in ".a", stays literal. The sub-delimiters and ":" are escaped.
TEST(UrlEncoding, PathSegmentKeepsOnlyUnreservedCharactersAndAt) {
  const EncodingCase cases[] = {
      {"", ""},
      {"AZaz09-._~@", "AZaz09-._~@"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {".a", ".a"},
      {"a/b", "a%2Fb"},
      {"%", "%25"},
      {"!$&'()*+,;=:", "%21%24%26%27%28%29%2A%2B%2C%3B%3D%3A"},
      {"\x01 \x7F", "%01%20%7F"},
      {"\xE2\x9C\x93", "%E2%9C%93"},
      {std::string_view("a\0b", 3), "a%00b"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodePathSegment(c.input), c.expected) << c.input;
}

// Valid %XX escapes are kept exactly as written, including lowercase hex. A "%" not followed by
// two hex digits becomes "%25", so "%4" gives "%254". A segment that decodes to "." or ".." is
// rewritten fully escaped: "%2e." becomes "%2E%2E". "..." is no dot segment and stays.
TEST(UrlEncoding, ConfiningKeepsSegmentCharactersAndEscapes) {
  const EncodingCase cases[] = {
      {"", ""},
      {"name:1!$&'()*+,;=@", "name:1!$&'()*+,;=@"},
      {"%41%c3%A9", "%41%c3%A9"},
      {"%4", "%254"},
      {"%", "%25"},
      {".", "%2E"},
      {"%2e.", "%2E%2E"},
      {"...", "..."},
      {"a/b?c#d e", "a%2Fb%3Fc%23d%20e"},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(confinePathSegment(c.input), c.expected) << c.input;
}

// Only letters, digits and -_.!~*'() stay. ":", "@", "/" and "%" are all escaped.
TEST(UrlEncoding, UriComponentEncodingMatchesTheBrowser) {
  const EncodingCase cases[] = {
      {"", ""},
      {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
      {"party:42", "party%3A42"},
      {"a b/c?d#e&f=g+h@i%", "a%20b%2Fc%3Fd%23e%26f%3Dg%2Bh%40i%25"},
      {"\xF0\x9F\x91\x8D", "%F0%9F%91%8D"},
      {"\xE2\x9D\xA4\xEF\xB8\x8F", "%E2%9D%A4%EF%B8%8F"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeUriComponent(c.input), c.expected) << c.input;
}

// A space becomes "+", so a literal "+" must become %2B. Only * - . _ stay beside letters and
// digits; ~ ! ' ( ), which encodeUriComponent keeps, are escaped here.
TEST(UrlEncoding, FormEncodingFollowsTheFormRules) {
  const EncodingCase cases[] = {
      {"", ""},
      {"AZaz09*-._", "AZaz09*-._"},
      {"a b", "a+b"},
      {"+/=", "%2B%2F%3D"},
      {"~!'()", "%7E%21%27%28%29"},
      {"&#?%", "%26%23%3F%25"},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(formEncode(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace nerix
