/*
 * Checks the JSON that nodesToJson writes for each node type, with field names and field order
 * fixed by exact string comparison. It also pins the value of the default parser flags.
 */
#include <gtest/gtest.h>

#include "markdown_parser/NodeJson.hpp"
#include "markdown_parser/Parser.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"

namespace nerix::markdown {
namespace {

TEST(NodeJson, UsesTheModelsFieldNamesAndLeavesOutAbsentFields) {
  // The standard emoji provider is needed for the :fire: row. It is cleared at the end so later
  // tests run without it.
  setEmojiProvider(UnicodeEmojis::makeProvider());
  struct Case {
    const char* input;
    const char* json;
  };
  // Absent optional fields are left out, as with a code block that has no language or a list item
  // that has no ordinal, while isBlock and escaped appear even when false. Bare addresses come out
  // in normalized form.
  const std::vector<Case> cases = {
      {"a\n\nb", R"([{"type":"Text","content":"a\n\nb"}])"},
      {"## **x**",
       R"([{"type":"Heading","level":2,"children":[{"type":"Strong","children":[{"type":"Text","content":"x"}]}]}])"},
      {"||s||",
       R"([{"type":"Spoiler","children":[{"type":"Text","content":"s"}],"isBlock":false}])"},
      {"3. a",
       R"([{"type":"List","ordered":true,"items":[{"children":[{"type":"Text","content":"a"}],"ordinal":3}]}])"},
      {"- a",
       R"([{"type":"List","ordered":false,"items":[{"children":[{"type":"Text","content":"a"}]}]}])"},
      {"```\nx", R"([{"type":"CodeBlock","content":"x\n"}])"},
      {"```py\nx", R"([{"type":"CodeBlock","language":"py","content":"x\n"}])"},
      {"`c`", R"([{"type":"InlineCode","content":"c"}])"},
      {"https://a.io", R"([{"type":"Link","url":"https://a.io/","escaped":false}])"},
      {"[t](https://a.io)",
       R"([{"type":"Link","text":{"type":"Text","content":"t"},"url":"https://a.io/","escaped":false}])"},
      {"<@1><@&2><#3>",
       R"([{"type":"Mention","kind":"User","id":"1"},{"type":"Mention","kind":"Role","id":"2"},{"type":"Mention","kind":"Channel","id":"3"}])"},
      {"</a b:4>", R"([{"type":"Mention","kind":"Command","name":"a","subcommand":"b","id":"4"}])"},
      {"<id:guide>", R"([{"type":"Mention","kind":"GuildNavigation","navigationType":"Guide"}])"},
      {"@here", R"([{"type":"Mention","kind":"Here"}])"},
      {"<t:5:d>", R"([{"type":"Timestamp","timestamp":5,"style":"ShortDate"}])"},
      {":fire:",
       "[{\"type\":\"Emoji\",\"kind\":\"Standard\",\"raw\":\"\xf0\x9f\x94\xa5\",\"codepoints\":"
       "\"1f525\","
       "\"name\":\"fire\"}]"},
      {"<a:x:7>", R"([{"type":"Emoji","kind":"Custom","name":"x","id":"7","animated":true}])"},
      {"> [!TIP]\n> t",
       R"([{"type":"Alert","alertType":"Tip","children":[{"type":"Text","content":"t"}]}])"},
      {"-# s", R"([{"type":"Subtext","children":[{"type":"Text","content":"s"}]}])"},
      {"> q", R"([{"type":"Blockquote","children":[{"type":"Text","content":"q"}]}])"},
  };
  for (const auto& c : cases) {
    // The comparison is on exact strings, so a change in field order also fails.
    EXPECT_EQ(nodesToJson(Parser(c.input, DEFAULT_PARSER_FLAGS).parse()), c.json) << c.input;
  }
  setEmojiProvider(nullptr);
}

TEST(NodeJson, DefaultFlagsAreEveryRuleButTables) {
  // Pins the default flag set as a number, so changing either the default rules or the bit values
  // fails here.
  EXPECT_EQ(DEFAULT_PARSER_FLAGS, 131071u & ~16384u);
  EXPECT_FALSE(hasFlag(DEFAULT_PARSER_FLAGS, ALLOW_TABLES));
  EXPECT_TRUE(hasFlag(DEFAULT_PARSER_FLAGS, ALLOW_AUTOLINKS));
}

}  // namespace
}  // namespace nerix::markdown
