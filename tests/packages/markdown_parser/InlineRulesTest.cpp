/*
 * Table tests for InlineParser, comparing inlineDump strings. They cover emphasis spans, code,
 * bare and masked links, IDNA and IPv6 host canonicalisation, timestamps, emoji, mentions, phone,
 * sms and mail links, and masked-link label checks. The fixture installs the Unicode emoji
 * provider before each test and removes it after. A Case may carry its own ParserFlags, and a case
 * given one flag alone, such as ALLOW_HEADINGS, shows the rule it exercises switched off. The last
 * tests cover the 4096-unit text cut, rules found right after plain letter runs, and memoised
 * results that callers may change freely.
 */
#include <gtest/gtest.h>

#include "MarkdownTestUtils.hpp"
#include "markdown_parser/EmojiProvider.hpp"
#include "markdown_parser/InlineParser.hpp"
#include "markdown_parser/TextUtils.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"

namespace nerix::markdown {
namespace {

using testing::inlineDump;

class InlineRules : public ::testing::Test {
 protected:
  void SetUp() override { setEmojiProvider(UnicodeEmojis::makeProvider()); }
  void TearDown() override { setEmojiProvider(nullptr); }

  static void expectCases(const std::vector<testing::Case>& cases) {
    testing::expectCases(cases, &inlineDump);
  }
};

TEST_F(InlineRules, EscapesAndUnderscores) {
  // Underscores between word characters stay literal, so snake_case_word and a_b_ give no
  // emphasis, while a__b__ still forms Underline. A backslash drops the meaning of a following
  // markup character. Before a letter or at the end of the text the backslash itself stays, and
  // two backslashes give one.
  expectCases({
      {"snake_case_word", R"~("snake_case_word")~"},
      {"_word_", R"~(Emphasis["word"])~"},
      {"a__b__", R"~("a", Underline["b"])~"},
      {"a_b_", R"~("a_b_")~"},
      {"\xc2\xaf\\_(\xe3\x83\x84)_/\xc2\xaf", "\"\xc2\xaf\\\\_(\xe3\x83\x84)_/\xc2\xaf\""},
      {"\\*not\\*", R"~("*not*")~"},
      {"\\a \\", R"~("\\a \\")~"},
      {"\\<@1>", R"~("<@1>")~"},
      {"\\\\", R"~("\\")~"},
  });
}

TEST_F(InlineRules, FormattingSpans) {
  // In **a **b** c** the second ** closes the first Strong, so b is left plain and a new Strong
  // opens after it. *** nests Strong inside Emphasis. ~~~~ gives an empty Strikethrough, but ****
  // and ||||x stay text. A single tilde pair is not strikethrough.
  expectCases({
      {"**bold *italic* bold**", R"~(Strong["bold ", Emphasis["italic"], " bold"])~"},
      {"**a **b** c**", R"~(Strong["a "], "b", Strong[" c"])~"},
      {"||spoiler||", R"~(Spoiler["spoiler"])~"},
      {"|not|", R"~("|not|")~"},
      {"~~gone~~ ~single~", R"~(Strikethrough["gone"], " ~single~")~"},
      {"__under__", R"~(Underline["under"])~"},
      {"***both***", R"~(Emphasis[Strong["both"]])~"},
      {"___both___", R"~(Emphasis[Strong["both"]])~"},
      {"*a**", R"~(Emphasis["a"], "*")~"},
      {"~~~~", R"~(Strikethrough[])~"},
      {"****", R"~("****")~"},
      {"||||x", R"~("||||x")~"},
      {"*a\\*b*", R"~(Emphasis["a*b"])~"},
      {"_a __b__ c_", R"~(Emphasis["a ", Underline["b"], " c"])~"},
      {"**", R"~("**")~"},
      {"*unclosed", R"~("*unclosed")~"},
      {"||s||", R"~("||s||")~", ALLOW_HEADINGS},
  });
}

TEST_F(InlineRules, InlineCode) {
  // A code span closes on a backtick run as long as its opener, so ``b`c`` keeps the single
  // backtick inside. Backslashes inside code stay literal, and `` with nothing between stays text.
  expectCases({
      {"`a` ``b`c`` ```d```", R"~(`a`, " ", `b`c`, " ", `d`)~"},
      {"`**raw**`", R"~(`**raw**`)~"},
      {"`a\\`b`", R"~(`a\`b`)~"},
      {"``a```b``", R"~(`a```b`)~"},
      {"`a``b`", R"~(`a``b`)~"},
      {"``", R"~("``")~"},
  });
}

TEST_F(InlineRules, BareLinks) {
  // Trailing ?!,;: and an unbalanced ) stay outside the link, while balanced parentheses stay in.
  // A link can begin right after a letter, as in xhttps. Hosts are lower-cased, user info is
  // dropped, 443 is dropped while 8080 is kept, dot segments are resolved, and an empty path
  // becomes /. A double quote ends the URL.
  expectCases({
      {"see https://example.com/a).", R"~("see ", Link(https://example.com/a), ").")~"},
      {"https://en.wikipedia.org/wiki/Foo_(bar) y",
       R"~(Link(https://en.wikipedia.org/wiki/Foo_(bar)), " y")~"},
      {"(https://example.com/x)", R"~("(", Link(https://example.com/x), ")")~"},
      {"xhttps://a.io", R"~("x", Link(https://a.io/))~"},
      {"https://a.io/x?!,;:", R"~(Link(https://a.io/x), "?!,;:")~"},
      {"https://a.io/\"q", R"~(Link!(https://a.io/), "\"q")~"},
      {"<'https://a.io", R"~("<'https://a.io")~"},
      {"http://", R"~("http://")~"},
      {"https://user:pw@EXAMPLE.com:443/a/../b", R"~(Link(https://example.com/b))~"},
      {"http://example.com:8080", R"~(Link(http://example.com:8080/))~"},
      {"https://a.io", R"~("https://a.io")~", ALLOW_HEADINGS},
  });
}

TEST_F(InlineRules, LinkHostsGoThroughIdna) {
  // Non-ASCII hosts are lower-cased and Punycode-encoded, while non-ASCII path and query
  // characters are percent-encoded as UTF-8. A character that UTS 46 maps to an ASCII letter is
  // replaced by that letter. A trailing presentation selector is dropped from the label. An empty
  // host before a port, or a bad percent escape, gives no link.
  expectCases({
      {"https://\xc3\x89XAMPLE.com/\xc3\xa4?q=\xc3\xbc#f",
       R"~(Link(https://xn--xample-9ua.com/%C3%A4?q=%C3%BC#f))~"},
      {"https://B\xc3\xbc"
       "CHER.de",
       R"~(Link(https://xn--bcher-kva.de/))~"},
      // Non-transitional processing keeps the sharp s.
      {"https://fa\xc3\x9f.de", R"~(Link(https://xn--fa-hia.de/))~"},
      {"https://\xe2\x93\x90.com", R"~(Link(https://a.com/))~"},
      // Symbols and emoji that IDNA2008 refuses are valid host characters under UTS 46.
      {"https://\xe2\x98\x83.net/x", R"~(Link(https://xn--n3h.net/x))~"},
      {"https://i\xe2\x9d\xa4.ws", R"~(Link(https://xn--i-7iq.ws/))~"},
      {"https://i\xe2\x9d\xa4\xef\xb8\x8f.ws/a", R"~(Link(https://xn--i-7iq.ws/a))~"},
      {"[snow](https://\xe2\x98\x83.net/x)", R"~(Link(https://xn--n3h.net/x)["snow"])~"},
      {"<https://\xe2\x98\x83.net>", R"~(Link!(https://xn--n3h.net/))~"},
      {"https://xn--n3h.net", R"~(Link(https://xn--n3h.net/))~"},
      // Left-to-right and right-to-left letters in one label break the bidi rule.
      {"https://a\xd7\x90.com", "\"https://a\xd7\x90.com\""},
      {"https://:80 x", R"~("https://:80 x")~"},
      {"https://a%zz.com", R"~("https://a%zz.com")~"},
  });
}

TEST_F(InlineRules, Ipv6HostsAreCheckedAndCanonical) {
  // IPv6 literals are written in canonical form with hex lower-cased. In 1:0:0:2:0:0:0:3 the
  // longest zero run is three groups long, so it becomes 1:0:0:2::3. Addresses with too many
  // colons or two :: runs stay text.
  expectCases({
      {"http://[0:0:0:0:0:0:0:1]/y", R"~(Link(http://[::1]/y))~"},
      {"http://[::::]/y", R"~("http://[::::]/y")~"},
      {"see <http://[1:0:0:2:0:0:0:3]:8080/>", R"~("see ", Link!(http://[1:0:0:2::3]:8080/))~"},
      {"[v6](http://[ABCD::]/)", R"~(Link(http://[abcd::]/)["v6"])~"},
      {"[v6](http://[1::2::3]/)", R"~("[v6](http://[1::2::3]/)")~"},
  });
}

TEST_F(InlineRules, Timestamps) {
  // The seconds must be a positive whole number no larger than 8640000000000, so 0, negative
  // numbers and 8640000000001 are refused. A missing style means ShortDateTime. Only the first
  // letter of a style counts, as Rest shows, and it must be one of the listed letters. An empty
  // style or a third field leaves the whole tag as text.
  expectCases({
      {"<t:1700000000:R>", R"~(<t:1700000000:RelativeTime>)~"},
      {"<t:0>", R"~("<t:0>")~"},
      {"<t:1:X>", R"~("<t:1:X>")~"},
      {"<t:1700000000>", R"~(<t:1700000000:ShortDateTime>)~"},
      {"<t:1:t><t:1:T><t:1:d><t:1:D><t:1:f><t:1:F><t:1:s><t:1:S>",
       "<t:1:ShortTime>, <t:1:LongTime>, <t:1:ShortDate>, <t:1:LongDate>, <t:1:ShortDateTime>, "
       "<t:1:LongDateTime>, <t:1:ShortDateShortTime>, <t:1:ShortDateMediumTime>"},
      {"<t:1:Rest>", R"~(<t:1:RelativeTime>)~"},
      {"<t:1:>", R"~("<t:1:>")~"},
      {"<t:1:R:x>", R"~("<t:1:R:x>")~"},
      {"<t:8640000000000:R>", R"~(<t:8640000000000:RelativeTime>)~"},
      {"<t:8640000000001:R>", R"~("<t:8640000000001:R>")~"},
      {"<t:99999999999999999999999>", R"~("<t:99999999999999999999999>")~"},
      {"<t:-5>", R"~("<t:-5>")~"},
  });
}

TEST_F(InlineRules, UnicodeEmoji) {
  // Each dump shows the emoji name and its code points. Plain ©, ™ and an arrow without a selector
  // stay text. After the keycap, the loose # stays text.
  expectCases({
      {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", R"~(:thumbsup::skin-tone-3:(1f44d-1f3fd))~"},
      {"\xe2\x9d\xa4\xef\xb8\x8f", R"~(:heart:(2764))~"},
      {"\xe2\x9d\xa4", R"~(:heart:(2764))~"},
      // Arrows need the presentation selector; the dingbats block does not.
      {"\xe2\x86\x94", "\"\xe2\x86\x94\""},
      {"\xe2\x86\x94\xef\xb8\x8f", R"~(:left_right_arrow:(2194))~"},
      {"#\xef\xb8\x8f\xe2\x83\xa3 # 1", R"~(:hash:(23-20e3), " # 1")~"},
      {"\xc2\xa9 \xe2\x84\xa2", "\"\xc2\xa9 \xe2\x84\xa2\""},
      {"\xf0\x9f\x8f\xb3\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x8c\x88",
       R"~(:rainbow-flag:(1f3f3-fe0f-200d-1f308))~"},
      // Mixed skin tones (two people, two tones) stay one emoji, named after the base emoji.
      {"\xf0\x9f\xa7\x91\xf0\x9f\x8f\xbb\xe2\x80\x8d\xf0\x9f\xa4\x9d\xe2\x80\x8d\xf0\x9f\xa7\x91"
       "\xf0\x9f\x8f\xbc",
       R"~(:people_holding_hands:(1f9d1-1f3fb-200d-1f91d-200d-1f9d1-1f3fc))~"},
      {"a\xf0\x9f\x98\x80"
       "b",
       R"~("a", :grinning:(1f600), "b")~"},
  });
}

TEST_F(InlineRules, ShortcodesAndSkinTones) {
  expectCases({
      {":thumbsup::skin-tone-2:", R"~(:thumbsup::skin-tone-2:(1f44d-1f3fc))~"},
      {":thumbsup:", R"~(:thumbsup:(1f44d))~"},
      {":+1:", R"~(":+1:")~"},
      {":tm: :copyright: :registered:", "\"\xe2\x84\xa2 \xc2\xa9 \xc2\xae\""},
      {":fire::skin-tone-2:", R"~(:fire:(1f525), ":skin-tone-2:")~"},
      {":thumbsup::skin-tone-6:", R"~(:thumbsup:(1f44d), ":skin-tone-6:")~"},
      {":nope_not_an_emoji:", R"~(":nope_not_an_emoji:")~"},
      {"::", R"~("::")~"},
  });
}

TEST_F(InlineRules, CustomEmoji) {
  // A custom emoji needs a prefix that is empty or "a", a name of letters, digits, - or _, and an
  // id. An empty id, a space in the name or any other prefix leaves the text unchanged.
  expectCases({
      {"<:party:123> <a:x-y_1:9>", R"~(<:party:123>, " ", <a:x-y_1:9>)~"},
      {"<:party:> <:pa rty:1> <b:qq9:1>", R"~("<:party:> <:pa rty:1> <b:qq9:1>")~"},
  });
}

TEST_F(InlineRules, Mentions) {
  // Each mention kind has its own flag. Command dumps show the parts between slashes: one word is
  // a name, two give name and last word, three fill all parts, and four keep only the first and
  // last words. A command id must be numeric. @everyone needs no word boundary after it, and one
  // backslash keeps it as text.
  expectCases({
      {"<@1> <@!2> <@&3> <#4>", R"~(@User:1, " ", @User:2, " ", @Role:3, " ", @Channel:4)~"},
      {"<@&1>", R"~("<@&1>")~",
       static_cast<ParserFlags>(DEFAULT_PARSER_FLAGS & ~ALLOW_ROLE_MENTIONS)},
      {"<@1>", R"~("<@1>")~",
       static_cast<ParserFlags>(DEFAULT_PARSER_FLAGS & ~ALLOW_USER_MENTIONS)},
      {"</ping:5>", R"~(@Command:ping//:5)~"},
      {"</a b:5>", R"~(@Command:a//b:5)~"},
      {"</a b c:5>", R"~(@Command:a/b/c:5)~"},
      {"</a b c d:5>", R"~(@Command:a//d:5)~"},
      {"</a:x>", R"~("</a:x>")~"},
      {"<id:customize><id:browse><id:guide><id:linked-roles>",
       "@Nav:Customize, @Nav:Browse, @Nav:Guide, @Nav:LinkedRoles"},
      {"<id:linked-roles:42>", R"~(@Nav:LinkedRoles:42)~"},
      {"<id:other> <id:browse:x>", R"~("<id:other> <id:browse:x>")~"},
      {"<@x> <#> <@>", R"~("<@x> <#> <@>")~"},
      {"@everyone @here", R"~(@Everyone, " ", @Here)~"},
      {"@everyoneX", R"~(@Everyone, "X")~"},
      {"\\@everyone", R"~("@everyone")~"},
      {"\\\\@everyone", R"~("\\@everyone")~"},
      {"@everyone", R"~("@everyone")~",
       static_cast<ParserFlags>(DEFAULT_PARSER_FLAGS & ~ALLOW_EVERYONE_MENTIONS)},
  });
}

TEST_F(InlineRules, PhoneSmsAngleLinksAndMail) {
  // A phone link needs + and at least six digits that do not start with 0, and it keeps only + and
  // the digits. An sms address must start with +. In angle-bracket URLs spaces become %20 and the
  // host is lower-cased. A mail domain needs a final label without digits, or a bracketed IP.
  expectCases({
      {"<+1 (555) 123-4567>", R"~(Link!(tel:+15551234567)["+1 (555) 123-4567"])~"},
      {"<+123456>", R"~(Link!(tel:+123456)["+123456"])~"},
      {"<+12345>", R"~("<+12345>")~"},
      {"<+0123456789>", R"~("<+0123456789>")~"},
      {"<sms:+15551234567>", R"~(Link!(sms:+15551234567)["+15551234567"])~"},
      {"<sms:15551234567>", R"~("<sms:15551234567>")~"},
      {"<https://Example.com/a b>", R"~(Link!(https://example.com/a%20b))~"},
      {"<https://Example.com/a>", R"~(Link!(https://example.com/a))~"},
      {"<foo.bar+x@mail.example.org>",
       R"~(Link!(mailto:foo.bar+x@mail.example.org)["foo.bar+x@mail.example.org"])~"},
      {"<a@[10.0.0.1]>", R"~(Link!(mailto:a@[10.0.0.1])["a@[10.0.0.1]"])~"},
      {"<a@b.c1> <a@b> <@b.com>", R"~("<a@b.c1> <a@b> <@b.com>")~"},
      {"<+1 555 1234567>", R"~("<+1 555 1234567>")~", ALLOW_HEADINGS},
  });
}

TEST_F(InlineRules, MaskedLinks) {
  // Targets must be http(s), mailto, tel or sms. Other schemes and relative paths stay text. An
  // angle-bracketed target ends at its >, and what follows up to ) is ignored. Phone targets keep
  // only + and digits, and a trailing / after a mail address is dropped. A formatted label becomes
  // a Sequence. A label holding a mail address, or a label with its own masked link, gives no
  // masked link. A bare link inside may still form.
  expectCases({
      {"[label](https://example.com)", R"~(Link(https://example.com/)["label"])~"},
      {"[**b** c](https://a.io)", R"~(Link(https://a.io/)[Sequence[Strong["b"], " c"]])~"},
      {"[x](<https://a.io/y> ignored)", R"~(Link!(https://a.io/y)["x"])~"},
      {"[x](https://a.io/(y))", R"~(Link(https://a.io/(y))["x"])~"},
      {"[mail](mailto:a@b.co/)", R"~(Link(mailto:a@b.co)["mail"])~"},
      {"[call](tel:+1 (555) 123-4567)", R"~(Link(tel:+15551234567)["call"])~"},
      {"[x](sms:+1-555-1234567)", R"~(Link(sms:+15551234567)["x"])~"},
      {"[x](ftp://a.io)", R"~("[x](ftp://a.io)")~"},
      {"[x](javascript:alert(1))", R"~("[x](javascript:alert(1))")~"},
      {"[x](relative/path)", R"~("[x](relative/path)")~"},
      {"[x](https://a.io/\"q)", R"~("[x](", Link!(https://a.io/), "\"q)")~"},
      {"[x] y", R"~("[x] y")~"},
      {"[x", R"~("[x")~"},
      {"[<@1>]", R"~("[", @User:1, "]")~"},
      {"[a@b.co](https://a.io)", R"~("[a@b.co](", Link(https://a.io/), ")")~"},
      {"[[a](b)](https://a.io)", R"~("[[a](b)](https://a.io)")~"},
      {"[x](https://a.io)", R"~("[x](", Link(https://a.io/), ")")~", ALLOW_AUTOLINKS},
  });
}

TEST_F(InlineRules, MaskedLinksRefuseSpoofedAddresses) {
  expectCases({
      // A label that is an address must be where the link goes.
      {"[https://bank.com](https://evil.com)", R"~("[https://bank.com](https://evil.com)")~"},
      {"[https://bank.com](https://evil.com) tail",
       R"~("[https://bank.com](", Link(https://evil.com/), ") tail")~"},
      {"[https://BANK.com/](https://bank.com)",
       R"~(Link(https://bank.com/)[Link(https://bank.com/)])~"},
      {"[https://bank.com/a](https://bank.com/b)",
       R"~("[https://bank.com/a](https://bank.com/b)")~"},
      // What counts is the label's shown text: escapes, formatting, code spans and the
      // scheme's letter case do not hide the address from the check.
      {"[https\\://bank.com/](https://evil.com/)",
       R"~("[https\\://bank.com/](", Link(https://evil.com/), ")")~"},
      {"[HTTPS://bank.com/](https://evil.com/)",
       R"~("[HTTPS://bank.com/](", Link(https://evil.com/), ")")~"},
      {"[Http://bank.com/](http://evil.com/)",
       R"~("[Http://bank.com/](", Link(http://evil.com/), ")")~"},
      {"[**https://bank.com/**](https://evil.com/)",
       R"~("[**https://bank.com/**](", Link(https://evil.com/), ")")~"},
      {"[`https://bank.com/`](https://evil.com/)",
       R"~("[`https://bank.com/`](", Link(https://evil.com/), ")")~"},
      {"[ *https://bank.com/* ](https://evil.com/) x",
       R"~("[ *https://bank.com/* ](", Link(https://evil.com/), ") x")~"},
      {"[https\\://bank.com/](https://evil.com/)",
       R"~("[https\\://bank.com/](https://evil.com/)")~", ALLOW_MASKED_LINKS},
      // The same address in another dress is still a link.
      {"[HTTPS://Bank.com/](https://bank.com/)",
       R"~(Link(https://bank.com/)["HTTPS://Bank.com/"])~"},
      {"[`https://bank.com`](https://bank.com/)",
       R"~(Link(https://bank.com/)[`https://bank.com`])~"},
      {"[**https://bank.com/**](https://bank.com/)",
       R"~(Link(https://bank.com/)[Strong[Link(https://bank.com/)]])~"},
      // A label with a user name reads as a mail address: no link.
      {"[https://user@bank.com](https://bank.com)",
       R"~("[https://user@bank.com](https://bank.com)")~"},
  });
}

TEST_F(InlineRules, WithoutProviderNoUnicodeEmojiOrShortcodes) {
  // With the provider removed, Unicode emoji and shortcodes stay text. :tm: still becomes the
  // plain ™ and custom emoji still parse, so neither of those depends on the provider.
  setEmojiProvider(nullptr);
  expectCases({
      {"\xf0\x9f\x98\x80 :smile: :tm:", "\"\xf0\x9f\x98\x80 :smile: \xe2\x84\xa2\""},
      {"<:custom:1>", R"~(<:custom:1>)~"},
  });
}

TEST_F(InlineRules, PendingTextIsCutAfter4096Units) {
  // With 5000 letters the text node stops at 4097 units, and the **b** after the cut is lost along
  // with the rest.
  const std::string text = std::string(5000, 'a') + " **b**";
  const auto nodes = InlineParser::parse(TextUtils::fromUtf8(text), DEFAULT_PARSER_FLAGS);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].content.size(), 4097u);
}

TEST_F(InlineRules, RulesStartAtEveryPositionOfAPlainRun) {
  // Plain letters are skipped in blocks; a rule right after any number of them is still found.
  const std::vector<std::pair<std::string, std::string>> starts = {
      {"https://a.io", "Link(https://a.io/)"},
      {"**b**", R"~(Strong["b"])~"},
      {"<@1>", "@User:1"},
      {"`c`", "`c`"},
      {"Hhttps://a.io", R"~("H", Link(https://a.io/))~"}};
  // Lengths 1 to 19 put the starts at many offsets after the run. The h placed mid-run also puts a
  // letter that begins http inside the run being skipped.
  for (std::size_t length = 1; length < 20; ++length) {
    std::string letters(length, 'w');
    letters[length / 2] = 'h';
    for (const auto& [start, dump] : starts) {
      // If the expected dump begins with a text node, as with the H before https, the letters join
      // that text. Otherwise they form their own text node before it.
      const auto expected = dump.front() == '"' ? testing::concat({"\"", letters, dump.substr(1)})
                                                : testing::concat({"\"", letters, "\", ", dump});
      EXPECT_EQ(inlineDump(letters + start), expected) << letters + start;
    }
  }
}

TEST_F(InlineRules, MemoisedResultsAreCopies) {
  auto first = InlineParser::parse(u"**x**", DEFAULT_PARSER_FLAGS);
  // Clearing the returned children must not change what a later parse of the same text returns.
  first[0].children.clear();
  const auto second = InlineParser::parse(u"**x**", DEFAULT_PARSER_FLAGS);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].children.size(), 1u);
  // Other flags are a different entry.
  EXPECT_EQ(inlineDump("||x||", ALLOW_HEADINGS), R"~("||x||")~");
  EXPECT_EQ(inlineDump("||x||"), R"~(Spoiler["x"])~");
}

}  // namespace
}  // namespace nerix::markdown
