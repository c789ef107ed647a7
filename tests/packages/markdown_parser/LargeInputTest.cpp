/*
 * Checks that very long and randomly built markdown parses to the same nodes whether the parser is
 * given UTF-8 text or the same text already converted to UTF-16. expectSameAsWhole runs each text
 * under three flag sets, with and without the Unicode emoji provider, and compares the nodes as
 * JSON strings. The first test feeds fixed hostile shapes, such as constructs opened and closed
 * thousands of lines apart, lines starting far in, or long runs of blanks. The second builds
 * seeded random texts of at least 400000 bytes at several markup densities.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "MarkdownTestUtils.hpp"
#include "markdown_parser/NodeJson.hpp"
#include "markdown_parser/Parser.hpp"
#include "markdown_parser/TextUtils.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"

namespace nerix::markdown {
namespace {

using testing::concat;
using testing::repeat;

// Long UTF-8 texts are read line by line and long paragraphs from a prefix first; UTF-16 texts
// are converted and parsed whole. Both must give the same nodes, with and without emoji.
void expectSameAsWhole(const std::string& text, const std::string& label) {
  // The emoji provider is global state, and this loop ends on false, so the helper always leaves
  // no provider set for the tests that follow.
  for (const bool emoji : {true, false}) {
    setEmojiProvider(emoji ? UnicodeEmojis::makeProvider() : nullptr);
    // The three sets are the defaults, no rules at all, and the defaults with only
    // ALLOW_CODE_BLOCKS cleared.
    for (const auto flags : {DEFAULT_PARSER_FLAGS, NONE,
                             static_cast<ParserFlags>(DEFAULT_PARSER_FLAGS & ~ALLOW_CODE_BLOCKS)}) {
      const auto lazy = nodesToJson(Parser(text, flags).parse());
      // fromUtf8 makes the UTF-16 copy of the same text, and comparing the JSON strings checks
      // every node field at once.
      const auto whole = nodesToJson(Parser(TextUtils::fromUtf8(text), flags).parse());
      // ASSERT returns from this helper at the first mismatch, but the calling test still goes on
      // with its next input.
      ASSERT_EQ(lazy, whole) << label << " flags " << flags << " emoji " << emoji;
    }
  }
}

// Each line is 4097 code units including the newline, so 300 of them come to 1229100 units.
const std::string LINE = std::string(4096, 'l') + "\n";

TEST(HostileInputLarge, LongInputsGiveTheNodesOfTheWholeText) {
  // Each pair is a label for failure messages and a text. Sizes reach hundreds of thousands of
  // units; for example, 30000 copies of "ab\n" make 90000.
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"lines", repeat(LINE, 300)},
      {"bracket before lines", concat({"[", repeat(LINE, 300)})},
      {"heading between lines", repeat(LINE, 100) + "# h\n" + repeat(LINE, 100)},
      {"cut lines", repeat(std::string(5000, 'x') + "\n", 200)},
      {"more than 10000 lines", repeat("ab\n", 30000)},
      {"non-ASCII lines", repeat(repeat("\xc3\xa9\xf0\x9f\x98\x82", 1500) + "\n", 60)},
      {"timestamp closed far away", concat({"<t:1:R\n", repeat(LINE, 100), ">"})},
      {"link target closed far away", concat({"[a](<b>", repeat(LINE, 100), ")"})},
      {"mention closed far away", concat({"<@1", repeat(LINE, 100), ">"})},
      {"address label and target",
       concat({"[https://a.co](https://", std::string(70000, 'a'), ")"})},
      {"spans past the prefix", repeat("**ab** ", 30000)},
      {"spans on lines", repeat(repeat("*a* ", 1000) + "\n", 40)},
      {"code spans", repeat("`x` ", 40000)},
      {"headings", repeat(concat({"# ", std::string(4094, 'h'), "\n"}), 30)},
      {"quotes", repeat(concat({"> ", std::string(4094, 'q'), "\n"}), 30)},
      {"unclosed fence", concat({"```\n", repeat(LINE, 120)})},
      {"blank run", repeat("\n", 20000) + "x"},
      {"list lines", repeat(concat({"- ", std::string(4000, 'i'), "\n"}), 30)},
      {"white space lines", repeat(std::string(5000, ' ') + "\n", 30) + "a"},
      {"wide white space", repeat(repeat("\xe3\x80\x80", 40) + "# x " + LINE, 30)},
      {"long ordinals", repeat(std::string(100, '1') + ". item " + LINE, 30)},
      {"many hashes", repeat(std::string(100, '#') + " x" + LINE, 30)},
      // Line starts that end right after the first 64 code units.
      {"late heading", repeat(concat({"p\n", std::string(60, ' '), "#### x", LINE}), 20)},
      {"late heading after blank",
       repeat(concat({"p\n\n", std::string(59, ' '), "## x", LINE}), 20)},
      {"late ordinal", repeat(concat({"p\n", std::string(50, ' '), "1234567890123. x", LINE}), 20)},
      {"late item", repeat(concat({"p\n", std::string(62, ' '), "- x", LINE}), 20)},
      {"spoiler lines", concat({"||", repeat(LINE, 30), "||"})},
      {"carriage returns", repeat(std::string(3000, 'r') + "\r\n", 60)},
      {"emoji at the prefix end", repeat("a\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd ", 20000)},
      {"invalid UTF-8", repeat(std::string("\xff\xc3\n\xe2\x82", 5) + std::string(3000, 'v'), 40)},
  };
  for (const auto& [label, text] : inputs) expectSameAsWhole(text, label);
}

// Random line mixes with long paragraphs, so that prefixes end inside every kind of construct.
TEST(HostileInputLarge, RandomLongTextsGiveTheNodesOfTheWholeText) {
  const std::vector<std::string> starts = {
      "",         "# ",           "#####", "-# ",     "```",  "> ",
      ">>> ",     "- ",           "  - ",  "1. ",     "||",   "   ",
      "\t",       "**",           "`",     "<t:1:R ", "[a](", "<@1",
      "https://", "\xe3\x80\x80", "<a:b:", ":+1:",    "~~",   "__",
      "_",        "\\",           "<",     "[",       "](",   "\xf0\x9f\x98\x82"};
  const std::vector<std::string> pieces = {"a",
                                           " ",
                                           "**",
                                           "*",
                                           "__",
                                           "_",
                                           "~~",
                                           "||",
                                           "`",
                                           "``",
                                           "[",
                                           "](",
                                           ")",
                                           "<",
                                           ">",
                                           ":",
                                           "\\",
                                           "\xe2\x9d\xa4",
                                           "https://x.co/",
                                           "<@2>"};
  // A fixed seed makes std::mt19937 produce the same texts on every run, so a failure can be
  // repeated.
  std::mt19937 random(7);
  // From dense markup (inline runs end at the node limit) to sparse (they end at the limit of
  // plain text).
  for (const unsigned density : {2u, 3u, 5u, 300u, 3000u, 8000u, 30000u, 100000u}) {
    std::string text;
    // Lines are added until the text reaches 400000 bytes, so the last line can push it past that.
    while (text.size() < 400000) {
      // About 3 lines in 100 begin with one of the starts; the rest begin with the body.
      const bool plain = random() % 100 < 97;
      text += plain ? "" : starts[random() % starts.size()];
      // Bodies run from 0 to 5999 bytes, and the loop below can overshoot that by less than one
      // piece.
      const std::size_t length = random() % 6000;
      for (std::size_t n = 0; n < length;) {
        const auto& piece = random() % density == 0 ? pieces[random() % pieces.size()] : "w";
        text += piece;
        n += piece.size();
      }
      text += "\n";
    }
    // The density goes into the label so a failure shows which text broke.
    expectSameAsWhole(text, concat({"density ", std::to_string(density)}));
  }
}

}  // namespace
}  // namespace nerix::markdown
