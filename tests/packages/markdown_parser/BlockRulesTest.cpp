#include <gtest/gtest.h>

#include "MarkdownTestUtils.hpp"
#include "markdown_parser/Parser.hpp"

namespace nerix::markdown {
namespace {

using testing::parseDump;

void expectCases(const std::vector<testing::Case>& cases) {
  testing::expectCases(cases, &parseDump);
}

TEST(BlockRules, EntryBlankLinesAndParagraphs) {
  expectCases({
      {"", ""},
      {"\n", ""},
      {"a", R"("a")"},
      // Paragraph, one line break for the blank line, paragraph: joined into one text.
      {"a\n\nb", R"("a\n\nb")"},
      // Three line breaks hold a blank line, so that text is not appended to "a\n".
      {"a\n\n\n\nb", R"("a\n", "\n\n\nb")"},
      {"a\nb", R"("a\nb")"},
      {"a\r\nb", "\"a\\r\\nb\""},
      // Blank lines before the first node give nothing; trailing ones neither.
      {"\n\n a", R"(" a")"},
      {"a\n\n", R"("a\n")"},
      {"   \n\t\na", R"("a")"},
  });
}

TEST(BlockRules, Headings) {
  expectCases({
      {"# Title\n\nText", R"(H1["Title"], "Text")"},
      {"#tag", R"("#tag")"},
      {"##### x", R"("##### x")"},
      {"#### x", R"(H4["x"])"},
      {"## **b**", R"(H2[Strong["b"]])"},
      {"a\n# b", R"("a", H1["b"])"},
      // The blank line before a heading gives no node.
      {"a\n\n# b", R"("a\n", H1["b"])"},
      {"# x", R"("# x")", ALLOW_SPOILERS},
  });
}

TEST(BlockRules, Lists) {
  expectCases({
      {" - x", R"(" - x")"},
      {"  - x", R"(UL[["x"]])"},
      {"- a\n- b", R"(UL[["a"], ["b"]])"},
      {"* a\n* b", R"(UL[["a"], ["b"]])"},
      {"3. a\n1. b", R"(OL[3:["a"], 4:["b"]])"},
      {"1. a\n- b", R"(OL[1:["a"]], UL[["b"]])"},
      {"- a\n\n- b", R"(UL[["a"]], "\n", UL[["b"]])"},
      {"- a\n  - b\n- c", R"(UL[["a", UL[["b"]]], ["c"]])"},
      {"- a\n  1. b\n  2. c", R"(UL[["a", OL[1:["b"], 2:["c"]]]])"},
      {"- - x", R"(UL[[UL[["x"]]]])"},
      // Deeper item lines after «- - a» join the list found in the item's text.
      {"- - a\n  - b\n- c", R"(UL[[UL[["a"], ["b"]]], ["c"]])"},
      {"- a\n  continued", R"(UL[["a\ncontinued"]])"},
      {"- a\n - b", R"(UL[["a\n- b"]])"},
      {"- a\n# h", R"(UL[["a"]], H1["h"])"},
      {"- a\n> q", R"(UL[["a"]], Quote["q"])"},
      {"- a\nplain", R"(UL[["a"]], "plain")"},
      // More than one level deeper ends the list; the deep item then starts its own list.
      {"- a\n    - b", R"(UL[["a", UL[["b"]]]])"},
      {"- a\n```\ncode\n```", R"(UL[["a", Code<>"code\n"]])"},
      // A nested list that starts after other content of the item joins it without a line
      // break, as one right after the item's line does.
      {"- a\n  text\n  - b", R"(UL[["a\ntext", UL[["b"]]]])"},
      {"- a\n  - b\n  1. c\n- d", R"(UL[["a", UL[["b"]], OL[1:["c"]]], ["d"]])"},
      {"- a\n```\nx\n```\n  - b", R"(UL[["a", Code<>"x\n", UL[["b"]]]])"},
      {"- x", R"("- x")", ALLOW_SPOILERS},
      {"- x\n- y", R"("- x\n- y")", ALLOW_SPOILERS},
  });
}

int listDepth(const std::vector<Node>& nodes) {
  int deepest = 0;
  for (const auto& node : nodes) {
    if (node.type != NodeType::List) continue;
    for (const auto& item : node.attributes().items) {
      deepest = std::max(deepest, 1 + listDepth(item.children));
    }
  }
  return deepest;
}

TEST(BlockRules, ListNestingStopsAtNineLevels) {
  std::string text;
  for (int level = 0; level < 12; ++level) text += std::string(2 * level, ' ') + "- x\n";
  EXPECT_EQ(listDepth(Parser(text, DEFAULT_PARSER_FLAGS).parse()), 9);
  EXPECT_EQ(listDepth(Parser(testing::repeat("- ", 40) + "x", DEFAULT_PARSER_FLAGS).parse()), 9);
}

TEST(BlockRules, Quotes) {
  expectCases({
      {"> a\n>b", R"(Quote["a"], ">b")"},
      {">>> a\n\n# b", R"(Quote["a\n", H1["b"]])"},
      {"> a\n> b", R"(Quote["a\nb"])"},
      {"> a\n> \n> b", R"(Quote["a\n\nb"])"},
      {">text", R"(">text")"},
      {">", R"(">")"},
      // A quote cannot hold another single-line quote.
      {"> > a", R"(Quote["> a"])"},
      {">>> > a", R"(Quote[Quote["a"]])"},
      {">>> a", R"(">>> a")", ALLOW_BLOCKQUOTES},
      {">>> a\nb", R"(">>> a\nb")", ALLOW_BLOCKQUOTES},
      {"> a", R"("> a")", ALLOW_SPOILERS},
      {"   > a", R"(Quote["a"])"},
  });
}

TEST(BlockRules, Alerts) {
  expectCases({
      {"> [!WARNING]\n> careful", R"(Alert:Warning["careful"])"},
      {"> [!warning]\n> careful", R"(Quote["[!warning]\ncareful"])"},
      {"> [!NOTE] \n>   padded  ", R"(Alert:Note["padded"])"},
      {"> [!TIP]\n> a\n> - b\n> - c\n> d", R"(Alert:Tip["a\n", UL[["b"], ["c"]], "\nd"])"},
      {"> [!CAUTION]\n> a\n> \n> \n> \n> b", R"(Alert:Caution["a\n\nb"])"},
      {"> [!OTHER]\n> x", R"(Quote["[!OTHER]\nx"])"},
      {"> [!IMPORTANT]\n> # big", R"(Alert:Important[H1["big"]])"},
      {"> [!NOTE]\n> x", R"(Quote["[!NOTE]\nx"])",
       static_cast<ParserFlags>(DEFAULT_PARSER_FLAGS & ~ALLOW_ALERTS)},
  });
}

TEST(BlockRules, SpoilerBlocks) {
  expectCases({
      {"||a\nb|| c", R"(SpoilerBlock["a\nb"])"},
      {"||a\nb", R"("||a\nb")"},
      {"||a||", R"(Spoiler["a"])"},
      {"||\n# h\n||", R"(SpoilerBlock[H1["h"]])"},
      {"||a\nb||", R"("||a\nb||")", ALLOW_HEADINGS},
  });
}

TEST(BlockRules, CodeBlocks) {
  expectCases({
      {"see ```x``` now", R"("see ", Code<>"x", " now")"},
      {"```js\ncode", R"(Code<js>"code\n")"},
      {"```js\ncode\n```", R"(Code<js>"code\n")"},
      {"```\n**a**\n```\nafter", R"(Code<>"**a**\n", "after")"},
      {"  ```\n  indented\n    more\n  ```", R"(Code<>"indented\n  more\n")"},
      {"```\na\nlast```", R"(Code<>"a\nlast\n")"},
      {"```\na\n``` tail", R"(Code<>"a\n", " tail")"},
      {"```\na\n`````", R"(Code<>"a\n", "``")"},
      {"````\na\n```\n````", R"(Code<>"a\n```\n")"},
      // An unclosed backtick run before the fence: no block rule for this line.
      {"`a ```x```", R"("`a ", `x`)"},
      {"```\nx\n```", R"("```\nx\n```")", ALLOW_SPOILERS},
      {"```\nx\n```\ny", R"("```\nx\n```\ny")", ALLOW_SPOILERS},
  });
}

TEST(BlockRules, Subtext) {
  expectCases({
      {"-# small", R"(Subtext["small"])"},
      {"-#", R"(Subtext[])"},
      {"-#  two", R"("-#  two")"},
      {"-#x", R"("-#x")"},
      {"-# a\nb", R"(Subtext["a"], "b")"},
      {"-# a\nb", R"("-# a\n", "b")", ALLOW_SPOILERS},
  });
}

TEST(BlockRules, NormalisationJoinsTexts) {
  expectCases({
      // Texts starting with a heading marker stay apart.
      {"a\n\n#tag", R"("a\n\n", "#tag")"},
      {"-# a\n-# b", R"("-# a\n", "-# b")", ALLOW_SPOILERS},
      // A formatting node directly inside one of its own kind is flattened.
      {"_a *b* c_", R"(Emphasis["a b c"])"},
      {"~~a ~b~ c~~", R"(Strikethrough["a ~b~ c"])"},
      // Blank text between two alerts is dropped.
      {"> [!NOTE]\n> a\n\n> [!TIP]\n> b", R"(Alert:Note["a"], Alert:Tip["b"])"},
      // In a quote every text is joined.
      {"> a\n> \n> \n> #b", R"(Quote["a\n\n\n#b"])", ALLOW_BLOCKQUOTES},
  });
}

TEST(BlockRules, TrademarkSignsLosePresentationSelector) {
  expectCases({{"\xe2\x84\xa2\xef\xb8\x8f \xc2\xa9\xef\xb8\x8f \xc2\xae\xef\xb8\x8f",
                "\"\xe2\x84\xa2 \xc2\xa9 \xc2\xae\""}});
}

TEST(BlockRules, LineLimits) {
  // 10001 lines: the last one is lost.
  std::string text = testing::repeat("-# a\n", 10000) + "LAST";
  EXPECT_EQ(parseDump(text).find("LAST"), std::string::npos);
  text = testing::repeat("-# a\n", 9999) + "LAST";
  EXPECT_NE(parseDump(text).find("LAST"), std::string::npos);

  // A line is cut after 4096 code units; a surrogate pair counts two.
  const std::string at = testing::concat({std::string(4095, 'x'), "Y"});
  EXPECT_EQ(parseDump(at), testing::textDump(at));
  EXPECT_EQ(parseDump(testing::concat({at, "Z"})), testing::textDump(at));
  const std::string emojiLine = testing::concat({std::string(4094, 'x'), "\xf0\x9f\x98\x80", "Z"});
  EXPECT_EQ(parseDump(emojiLine, ALLOW_SPOILERS), testing::textDump(emojiLine.substr(0, 4098)));
}

TEST(BlockRules, NodeLimitPerLevel) {
  // One paragraph of 16000 mentions: nodes are emitted until their count exceeds 10000.
  const auto line = testing::repeat("<@1>", 800);
  const auto nodes = Parser(testing::repeat(line + "\n", 20), DEFAULT_PARSER_FLAGS).parse();
  EXPECT_EQ(nodes.size(), 10001u);
  // Block nodes count the same way.
  EXPECT_EQ(Parser(testing::repeat("-# x\n", 10000), DEFAULT_PARSER_FLAGS).parse().size(), 10000u);
}

TEST(BlockRules, QuoteAndCodeContentCaps) {
  // Code content stops growing after 409600 units, and the unclosed block takes every line.
  const auto code =
      Parser("```\n" + testing::repeat(std::string(4000, 'c') + "\n", 200) + "```\nafter",
             DEFAULT_PARSER_FLAGS)
          .parse();
  ASSERT_EQ(code.size(), 1u);
  EXPECT_EQ(code[0].type, NodeType::CodeBlock);
  EXPECT_EQ(code[0].content.size(), 103u * 4001u);

  // Spoiler blocks stop after 40960 units and then count as never closed.
  const auto spoiler = Parser("||a\n" + testing::repeat(std::string(1000, 's') + "\n", 50) + "||",
                              DEFAULT_PARSER_FLAGS)
                           .parse();
  ASSERT_FALSE(spoiler.empty());
  EXPECT_EQ(spoiler[0].type, NodeType::Text);
  EXPECT_EQ(spoiler[0].content.substr(0, 4), "||a\n");
}

}  // namespace
}  // namespace nerix::markdown
