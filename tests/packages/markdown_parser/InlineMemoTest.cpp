/*
 * Tests InlineMemo, a bounded cache from a text and three numbers (flags, context and generation,
 * as the tests name them) to node lists, and the InlineParser cache built on top of it. An entry
 * only becomes findable on the second store of its key. Under heavy churn the size stays at or
 * below 500, and an entry that is looked up every round survives. clear empties the cache. The
 * last test checks that cached and freshly computed parses match.
 */
#include <gtest/gtest.h>

#include <string>

#include "markdown_parser/InlineMemo.hpp"
#include "markdown_parser/InlineParser.hpp"
#include "markdown_parser/TextUtils.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"

namespace nerix::markdown {
namespace {

// Two nodes whose first text varies, so that a hit can be matched to the store that made it.
std::vector<Node> sample(const std::string& content) {
  return {Node::makeText(content), Node::makeParent(NodeType::Strong, {Node::makeText("b")})};
}

// Fixed flags 1, context 0 and generation 7; the key test changes each of these in turn.
InlineMemo::Key keyOf(std::u16string_view text) {
  return InlineMemo::makeKey(text, 1, 0, 7);
}

TEST(InlineRulesMemo, KeepsATextFromItsSecondStore) {
  InlineMemo memo(500, 100);
  const std::u16string text = u"hello there";
  memo.store(keyOf(text), sample("a"));
  // The first store only records that the key was seen; nothing is cached yet.
  EXPECT_FALSE(memo.find(keyOf(text)).has_value());
  memo.store(keyOf(text), sample("a"));
  const auto hit = memo.find(keyOf(text));
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(*hit, sample("a"));
  EXPECT_EQ(memo.size(), 1u);
}

TEST(InlineRulesMemo, KeysDifferInTextFlagsContextAndGeneration) {
  InlineMemo memo(500, 100);
  const std::u16string text = u"same";
  // Two stores make the entry findable, and every key below differs from it in exactly one part.
  for (int round = 0; round < 2; ++round) memo.store(keyOf(text), sample("x"));
  EXPECT_FALSE(memo.find(InlineMemo::makeKey(text, 2, 0, 7)).has_value());
  EXPECT_FALSE(memo.find(InlineMemo::makeKey(text, 1, 1, 7)).has_value());
  EXPECT_FALSE(memo.find(InlineMemo::makeKey(text, 1, 0, 8)).has_value());
  EXPECT_FALSE(memo.find(keyOf(u"samf")).has_value());
  EXPECT_TRUE(memo.find(keyOf(text)).has_value());
}

TEST(InlineRulesMemo, StaysBoundedAndKeepsTheMostUsed) {
  InlineMemo memo(500, 100);
  const std::u16string favourite = u"favourite";
  for (int round = 0; round < 2; ++round) memo.store(keyOf(favourite), sample("f"));
  // 2000 new texts, each stored twice, push the cache far past 500 entries. The favourite is
  // looked up every round and must survive. The size must stay within 500 throughout and be at
  // least 400 at the end.
  for (int i = 0; i < 2000; ++i) {
    const auto text = TextUtils::fromUtf8("text " + std::to_string(i));
    memo.store(keyOf(text), sample(std::to_string(i)));
    memo.store(keyOf(text), sample(std::to_string(i)));
    ASSERT_TRUE(memo.find(keyOf(favourite)).has_value()) << i;
    EXPECT_LE(memo.size(), 500u);
  }
  EXPECT_GE(memo.size(), 400u);
  const auto recent = TextUtils::fromUtf8("text 1999");
  // The newest entry is still present after the churn and holds its own nodes.
  const auto hit = memo.find(keyOf(recent));
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(*hit, sample("1999"));
  memo.clear();
  EXPECT_EQ(memo.size(), 0u);
  EXPECT_FALSE(memo.find(keyOf(favourite)).has_value());
}

TEST(InlineRulesMemo, RepeatedParsesGiveTheFirstResult) {
  setEmojiProvider(UnicodeEmojis::makeProvider());
  // Clearing first makes the first parse compute its result, so the later parses compare cached
  // output against it, and the parse after the second clear recomputes it.
  InlineParser::clearCache();
  const std::u16string text = u"**bold** <@123> :smile: https://example.com/a_b ||s|| `c`";
  const auto first = InlineParser::parse(text, DEFAULT_PARSER_FLAGS);
  ASSERT_FALSE(first.empty());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(InlineParser::parse(text, DEFAULT_PARSER_FLAGS), first);
  InlineParser::clearCache();
  EXPECT_EQ(InlineParser::parse(text, DEFAULT_PARSER_FLAGS), first);
  setEmojiProvider(nullptr);
}

}  // namespace
}  // namespace nerix::markdown
