// Message text flattened to plain text for notifications, previews and copying.
#include <gtest/gtest.h>

#include <ostream>

#include "FakeRenderEnvironment.hpp"
#include "lib/markdown/RenderContext.hpp"
#include "support/CaseName.hpp"

namespace nerix {
namespace {

using markdown::PlainTextOptions;
using test::FakeRenderEnvironment;

// Each row is rendered twice, once with preserveMarkdown on and once with it off, and both outputs
// must match their expected text exactly.
struct PlainCase {
  const char* name;
  const char* input;
  const char* withMarkdown;     // preserveMarkdown on
  const char* withoutMarkdown;  // preserveMarkdown off
};
// GoogleTest prints a failing parameter through PrintTo, so only the row's name is shown, not its
// multi-line input.
void PrintTo(const PlainCase& c, std::ostream* os) {
  *os << c.name;
}

class PlainTextTest : public ::testing::TestWithParam<PlainCase> {
 protected:
  // Leaves guildId unset, so names resolve as they would for a message in GENERAL; emojiNames
  // defaults to true, which is what every table row expects.
  std::string plain(std::string_view input, bool preserve, bool emojiNames = true) {
    PlainTextOptions options;
    options.channelId = Snowflake(FakeRenderEnvironment::GENERAL);
    options.preserveMarkdown = preserve;
    options.includeEmojiNames = emojiNames;
    return rig.plainText.render(input, markdown::STANDARD_FLAGS, options);
  }

  test::RenderRig rig;
};

TEST_P(PlainTextTest, FlattensWithOrWithoutTheMarkup) {
  EXPECT_EQ(plain(GetParam().input, true), GetParam().withMarkdown);
  EXPECT_EQ(plain(GetParam().input, false), GetParam().withoutMarkdown);
}

// Subtext, Alert and the list bullets read the same under both settings. A numbered list counts on
// from its first number, so "3." then "1." becomes 3 then 4. Unknown ids fall back to "@3",
// "@unknown-role" or "#unknown-channel". WhiteSpace shows runs of spaces and tabs becoming one
// space, four newlines becoming one blank line, and the ends being trimmed.
const PlainCase CASES[] = {
    {"Formatting", "**a** *b* __c__ ~~d~~ ||e||", "**a** *b* __c__ ~~d~~ ||e||", "a b c d e"},
    {"Heading", "# Title\nText", "# Title\nText", "Title\nText"},
    {"Subtext", "-# small\nnext", "small\nnext", "small\nnext"},
    {"Blockquote", "> a\n> b", "> a\n> b", "a\nb"},
    {"Alert", "> [!NOTE]\n> hi", "[NOTE] hi", "[NOTE] hi"},
    {"BulletedList", "- x\n- y", "• x\n• y", "• x\n• y"},
    {"NumberedList", "3. a\n1. b\nafter", "3. a\n4. b\nafter", "3. a\n4. b\nafter"},
    {"CodeBlock", "```js\ncode\n```", "```js\ncode\n```", "code"},
    {"InlineCode", "run `make`", "run `make`", "run make"},
    {"MaskedLink", "[label](https://a.example/x)", "[label](https://a.example/x)", "label"},
    {"BareLink", "go https://a.example/x now", "go https://a.example/x now",
     "go https://a.example/x now"},
    {"Mentions",
     "<@1> <@3> <@&50> <@&77> <#101> <#500> <#102> <#999> @everyone @here </deploy prod:1> "
     "<id:browse> <id:linked-roles:5>",
     "@Countess @3 @mods @unknown-role #general #Grace #unknown-channel #unknown-channel "
     "@everyone @here /deploy prod #browse #linked-roles:5",
     "@Countess @3 @mods @unknown-role #general #Grace #unknown-channel #unknown-channel "
     "@everyone @here /deploy prod #browse #linked-roles:5"},
    {"Emoji", ":smile: <:party:900>", "\xF0\x9F\x98\x84 :party:", "\xF0\x9F\x98\x84 :party:"},
    {"Timestamp", "at <t:1700000000:d>", "at 11/14/2023", "at 11/14/2023"},
    {"WhiteSpace", "  a \t  b\n\n\n\nc  ", "a b\n\nc", "a b\n\nc"},
    {"Empty", "", "", ""},
};
INSTANTIATE_TEST_SUITE_P(Table, PlainTextTest, ::testing::ValuesIn(CASES), testing::CaseName());

// With includeEmojiNames false, the custom emoji is dropped and the standard one stays; the double
// space left behind collapses to one.
TEST_F(PlainTextTest, CustomEmojiNamesCanBeLeftOut) {
  EXPECT_EQ(plain("hi <:party:900> :smile:", false, false), "hi \xF0\x9F\x98\x84");
}

// Without guildId, role 50 and user 1 resolve in CHAT's guild. Setting guildId to LOUNGE makes the
// same ids resolve there, so guildId wins over the channel's guild.
TEST_F(PlainTextTest, RolesComeFromTheMessagesOwnGuild) {
  PlainTextOptions options;
  options.channelId = Snowflake(FakeRenderEnvironment::CHAT);
  EXPECT_EQ(rig.plainText.render("<@&50> <@1>", markdown::STANDARD_FLAGS, options),
            "@collectors @Ada");
  options.guildId = Snowflake(FakeRenderEnvironment::LOUNGE);
  EXPECT_EQ(rig.plainText.render("<@&50> <@1>", markdown::STANDARD_FLAGS, options),
            "@mods @Countess");
}

// tidy is static. Here the text's leading and trailing whitespace goes, "a  b" and the two tabs
// each become one space, and five newlines become two. The space before a newline and the space
// that starts " c" survive.
TEST_F(PlainTextTest, TidyIsTheLastStep) {
  EXPECT_EQ(markdown::PlainTextRenderer::tidy("\n\n a  b \n\n\n\n\n c\t\td \n"), "a b \n\n c d");
}

}  // namespace
}  // namespace nerix
