// Message text to the render tree, as the page receives it (compact JSON).
#include <gtest/gtest.h>

#include <ostream>

#include "FakeRenderEnvironment.hpp"
#include "lib/markdown/RenderTexts.hpp"
#include "support/CaseName.hpp"

namespace nerix {
namespace {

using markdown::RenderContext;
using markdown::RenderOptions;
using test::FakeRenderEnvironment;

struct Case {
  const char* name;
  const char* input;
  const char* expected;
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Each test gets a new rig, so settings and moderated channels changed in one test do not leak
// into the next.
class RenderTest : public ::testing::Test {
 protected:
  test::RenderRig rig;
};

// Each node kind of the parser becomes its render node.
class NodeKindTest : public RenderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(NodeKindTest, BecomesItsRenderNode) {
  EXPECT_EQ(rig.render(GetParam().input, rig.message()), GetParam().expected);
}

// In the JSON, "t" is the node type and "c" its children. Heading anchors are the plain text
// lowercased, with punctuation dropped and spaces turned to hyphens, so "**Big** news" gives
// "big-news". Level 4 gets no anchor. A numbered list starts at its first ordinal. "w" appears
// when the last number needs more digits: 9 and then 10 need 2, while 3 and 4 need one. Inline
// code collapses runs of spaces; blocks keep them.
const Case NODE_KINDS[] = {
    {"Text", "hello\nworld", R"({"c":["hello\nworld"]})"},
    {"Formatting", "**a** *b* __c__ ~~d~~",
     R"({"c":[{"t":"b","c":["a"]}," ",{"t":"i","c":["b"]}," ",{"t":"u","c":["c"]}," ",{"t":"s","c":["d"]}]})"},
    {"BoldEmphasis", "***x***", R"({"c":[{"t":"i","c":[{"t":"b","c":["x"]}]}]})"},
    {"HeadingWithAnchor", "# Hello, World!",
     R"({"c":[{"t":"h","l":1,"c":["Hello, World!"],"id":"hello-world"}]})"},
    {"HeadingAnchorFromFormattedText", "## **Big** news",
     R"({"c":[{"t":"h","l":2,"c":[{"t":"b","c":["Big"]}," news"],"id":"big-news"}]})"},
    {"LevelFourHeadingWithoutAnchor", "#### small", R"({"c":[{"t":"h","l":4,"c":["small"]}]})"},
    {"Subtext", "-# fine print", R"({"c":[{"t":"sub","c":["fine print"]}]})"},
    {"Blockquote", "> quoted\nafter", R"({"c":[{"t":"quote","c":["quoted"]},"after"]})"},
    {"Alert", "> [!WARNING]\n> careful",
     R"({"c":[{"t":"alert","k":"warning","title":"Warning","c":["careful"]}]})"},
    {"BulletedList", "- a\n- b", R"({"c":[{"t":"list","items":[["a"],["b"]]}]})"},
    {"NumberedListStartsAtItsOrdinal", "3. a\n1. b",
     R"({"c":[{"t":"list","items":[["a"],["b"]],"ol":true,"start":3}]})"},
    {"NumbersAlignToTheLargest", "9. a\n1. b",
     R"({"c":[{"t":"list","items":[["a"],["b"]],"ol":true,"start":9,"w":2}]})"},
    {"InlineCodeCollapsesWhiteSpace", "`a   b`", R"({"c":[{"t":"code","v":"a b"}]})"},
    {"CodeBlockWithLanguage", "```js\nlet x  = 1;\n```",
     R"({"c":[{"t":"pre","v":"let x  = 1;\n","lang":"js"}]})"},
    {"CodeBlockWithoutLanguage", "```\nraw\n```", R"({"c":[{"t":"pre","v":"raw\n"}]})"},
    {"TexIsAFormula", "```LaTeX\nx^2\n```",
     R"({"c":[{"t":"pre","v":"x^2\n","lang":"LaTeX","tex":true}]})"},
    {"InlineSpoiler", "||secret||", R"({"c":[{"t":"spoiler","c":["secret"]}]})"},
    {"BlockSpoiler", "||a\nb||", R"({"c":[{"t":"spoiler","c":["a\nb"],"block":true}]})"},
    {"MaskedLinkWithFormattedLabel", "[**go** there](https://example.com)",
     R"({"c":[{"t":"link","href":"https://example.com/","c":[{"t":"b","c":["go"]}," there"],"do":"warn","arg":"example.com"}]})"},
    {"BareLinkShowsItsAddress", "see https://example.com/a",
     R"({"c":["see ",{"t":"link","href":"https://example.com/a","c":["https://example.com/a"],"do":"warn","arg":"example.com"}]})"},
    {"GuildNavigationAsWritten", "<id:customize> <id:linked-roles:7>",
     R"({"c":["<id:customize> <id:linked-roles:7>"]})"},
    {"UserTextIsTextNeverMarkup", "<b>not bold</b> &amp;", R"({"c":["<b>not bold</b> &amp;"]})"},
};
INSTANTIATE_TEST_SUITE_P(Table, NodeKindTest, ::testing::ValuesIn(NODE_KINDS), testing::CaseName());

// Mentions: names in the message's guild, roles of the message's own guild, channels by kind.
class MentionTest : public RenderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(MentionTest, ResolvesAgainstTheMessagesGuild) {
  EXPECT_EQ(rig.render(GetParam().input, rig.message()), GetParam().expected);
}

// A known user keeps its id; an unknown one shows the bare id and has no "id" field. A role colour
// is written as "#" plus six lowercase hex digits, and colour 0 writes none. Text, voice and link
// channels get a path "/channels/guild/channel". A voice channel that cannot be joined gets a
// dialog instead. A category shows "#" and its name only. The DM channel reads like an unknown
// one. A command keeps its name and arguments and drops its id.
const Case MENTIONS[] = {
    {"UserByNickname", "<@1>", R"({"c":[{"t":"mention","k":"user","v":"@Countess","id":"1"}]})"},
    {"UserByDisplayName", "<@!2>", R"({"c":[{"t":"mention","k":"user","v":"@Grace","id":"2"}]})"},
    {"UnknownUserShowsTheId", "<@3>", R"({"c":[{"t":"mention","k":"user","v":"@3"}]})"},
    {"RoleWithColour", "<@&50>",
     R"({"c":[{"t":"mention","k":"role","v":"@mods","color":"#1abc9c"}]})"},
    {"RoleWithoutColour", "<@&51>", R"({"c":[{"t":"mention","k":"role","v":"@plain"}]})"},
    {"UnknownRole", "<@&77>", R"({"c":[{"t":"mention","k":"role","v":"@Unknown Role"}]})"},
    {"TextChannel", "<#101>",
     R"({"c":[{"t":"mention","k":"channel","v":"general","id":"101","kind":"text","path":"/channels/100/101"}]})"},
    {"VoiceChannel", "<#102>",
     R"({"c":[{"t":"mention","k":"channel","v":"Lobby","id":"102","kind":"voice","path":"/channels/100/102"}]})"},
    {"VoiceChannelWithoutConnect", "<#103>",
     R"({"c":[{"t":"mention","k":"channel","v":"Stage","id":"103","kind":"voice","dialog":"missingConnect"}]})"},
    {"CategoryWithoutAction", "<#104>", R"({"c":[{"t":"mention","k":"channel","v":"#Info"}]})"},
    {"LinkChannel", "<#105>",
     R"({"c":[{"t":"mention","k":"channel","v":"docs","id":"105","kind":"link","path":"/channels/100/105"}]})"},
    {"PrivateChannelIsUnknown", "<#500>",
     R"({"c":[{"t":"mention","k":"channel","v":"unknown-channel","kind":"text"}]})"},
    {"UnknownChannel", "<#999>",
     R"({"c":[{"t":"mention","k":"channel","v":"unknown-channel","kind":"text"}]})"},
    {"Everyone", "@everyone", R"({"c":[{"t":"mention","k":"everyone","v":"@everyone"}]})"},
    {"Here", "@here", R"({"c":[{"t":"mention","k":"here","v":"@here"}]})"},
    {"Command", "</deploy prod now:42>",
     R"({"c":[{"t":"mention","k":"command","v":"/deploy prod now"}]})"},
};
INSTANTIATE_TEST_SUITE_P(Table, MentionTest, ::testing::ValuesIn(MENTIONS), testing::CaseName());

// With the guild left out, the channel's guild (RETRO for CHAT) is used. The DM channel has no
// guild, so the role is unknown, and the user falls back to the display name because no guild can
// supply a nickname.
TEST_F(RenderTest, RoleMentionsResolveInTheMessagesOwnGuildWhateverIsSelected) {
  // A message of Retro Computing: role 50 is its "collectors", not Nerix Lounge's "mods".
  auto options = rig.message();
  options.channelId = Snowflake(FakeRenderEnvironment::CHAT);
  options.guildId = Snowflake(FakeRenderEnvironment::RETRO);
  EXPECT_EQ(rig.render("<@&50>", options),
            R"({"c":[{"t":"mention","k":"role","v":"@collectors","color":"#e91e63"}]})");
  // Without the guild given, the channel's guild is the message's.
  options.guildId.reset();
  EXPECT_EQ(rig.render("<@&50>", options),
            R"({"c":[{"t":"mention","k":"role","v":"@collectors","color":"#e91e63"}]})");
  // In a DM no guild has roles, and nicknames give way to display names.
  options.channelId = Snowflake(FakeRenderEnvironment::DM);
  EXPECT_EQ(
      rig.render("<@&50> <@1>", options),
      R"({"c":[{"t":"mention","k":"role","v":"@Unknown Role"}," ",{"t":"mention","k":"user","v":"@Ada","id":"1"}]})");
}

// Emoji: custom ones by id with their current name and animation, Unicode ones as characters.
class EmojiTest : public RenderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EmojiTest, RendersAsImageOrCharacters) {
  EXPECT_EQ(rig.render(GetParam().input, rig.message()), GetParam().expected);
}

// A shortcode and the character it stands for give the same node. A custom emoji shows its current
// name from the environment, not the name written in the message. It gets a 96-size src and a
// 240-size "big" address. An unknown custom emoji keeps its written name and gets both addresses
// but no guild.
const Case EMOJI[] = {
    {"UnicodeAsCharacters", "hi :smile:",
     "{\"c\":[\"hi \",{\"t\":\"emoji\",\"v\":\":smile:\",\"ch\":\"\xF0\x9F\x98\x84\"}]}"},
    {"UnicodeCharactersKeepTheirName", "hi \xF0\x9F\x98\x84",
     "{\"c\":[\"hi \",{\"t\":\"emoji\",\"v\":\":smile:\",\"ch\":\"\xF0\x9F\x98\x84\"}]}"},
    {"CustomWithItsGuild", "hi <:party:900>",
     R"({"c":["hi ",{"t":"emoji","v":":party:","id":"900","src":"https://media.nerix.test/emojis/900.webp?size=96","big":"https://media.nerix.test/emojis/900.webp?size=240","guild":"Nerix Lounge"}]})"},
    {"CustomUnderItsCurrentName", "hi <:old_name:900>",
     R"({"c":["hi ",{"t":"emoji","v":":party:","id":"900","src":"https://media.nerix.test/emojis/900.webp?size=96","big":"https://media.nerix.test/emojis/900.webp?size=240","guild":"Nerix Lounge"}]})"},
    {"AnimatedCustom", "hi <a:dance:901>",
     R"({"c":["hi ",{"t":"emoji","v":":dance:","id":"901","src":"https://media.nerix.test/emojis/901.webp?size=96&animated=true","big":"https://media.nerix.test/emojis/901.webp?size=240&animated=true","anim":true,"guild":"Retro Computing"}]})"},
    {"UnknownCustomAsWritten", "hi <a:gone:902>",
     R"({"c":["hi ",{"t":"emoji","v":":gone:","id":"902","src":"https://media.nerix.test/emojis/902.webp?size=96&animated=true","big":"https://media.nerix.test/emojis/902.webp?size=240&animated=true","anim":true}]})"},
};
INSTANTIATE_TEST_SUITE_P(Table, EmojiTest, ::testing::ValuesIn(EMOJI), testing::CaseName());

// Either the option or the setting is enough to stop animation. Both the "anim" flag and the
// animated parameter in the addresses disappear.
TEST_F(RenderTest, AnimationNeedsTheEmojiTheOptionsAndTheSetting) {
  const auto still =
      R"({"c":["hi ",{"t":"emoji","v":":dance:","id":"901","src":"https://media.nerix.test/emojis/901.webp?size=96","big":"https://media.nerix.test/emojis/901.webp?size=240","guild":"Retro Computing"}]})";
  auto options = rig.message();
  options.disableAnimatedEmoji = true;
  EXPECT_EQ(rig.render("hi <a:dance:901>", options), still);
  rig.environment.renderSettings.animateEmoji = false;
  EXPECT_EQ(rig.render("hi <a:dance:901>", rig.message()), still);
}

struct JumboCase {
  const char* name;
  const char* input;
  RenderContext context;
  bool compact;
  bool jumbo;
};
void PrintTo(const JumboCase& c, std::ostream* os) {
  *os << c.name;
}

class JumboTest : public RenderTest, public ::testing::WithParamInterface<JumboCase> {};

// The compact setting is changed on the environment before render(), which reads settings on that
// call.
TEST_P(JumboTest, OneToSixEmojiAloneInMessageContent) {
  auto options = rig.message();
  options.context = GetParam().context;
  rig.environment.renderSettings.messageDisplayCompact = GetParam().compact;
  EXPECT_EQ(rig.renderer.render(GetParam().input, options).jumbo, GetParam().jumbo);
}

// One to six emoji, separated by nothing but white space or line breaks, make a message jumbo;
// seven do not. Any other text prevents it. An unknown shortcode still counts as an emoji. Only
// white space is not jumbo. Another context, or compact display, never gives jumbo.
const JumboCase JUMBO[] = {
    {"One", ":smile:", RenderContext::STANDARD_WITH_JUMBO, false, true},
    {"TwoWithSpace", ":smile: :smile:", RenderContext::STANDARD_WITH_JUMBO, false, true},
    {"SixMixed", ":smile: <:party:900> :fire: <a:dance:901>\n:tada: :smile:",
     RenderContext::STANDARD_WITH_JUMBO, false, true},
    {"Seven", ":smile::smile::smile::smile::smile::smile::smile:",
     RenderContext::STANDARD_WITH_JUMBO, false, false},
    {"WithText", ":smile: yes", RenderContext::STANDARD_WITH_JUMBO, false, false},
    {"UnknownShortcodeCountsAsEmoji", ":not_an_emoji:", RenderContext::STANDARD_WITH_JUMBO, false,
     true},
    {"NoEmoji", "   ", RenderContext::STANDARD_WITH_JUMBO, false, false},
    {"ElsewhereNever", ":smile:", RenderContext::STANDARD_WITHOUT_JUMBO, false, false},
    {"CompactModeNever", ":smile:", RenderContext::STANDARD_WITH_JUMBO, true, false},
};
INSTANTIATE_TEST_SUITE_P(Table, JumboTest, ::testing::ValuesIn(JUMBO), testing::CaseName());

// A jumbo custom emoji uses the 240 size as its src and carries no separate "big" address. The
// root gets "jumbo":true.
TEST_F(RenderTest, JumboCustomEmojiAskForTheLargeImage) {
  EXPECT_EQ(
      rig.render("<:party:900>", rig.message()),
      R"({"c":[{"t":"emoji","v":":party:","id":"900","src":"https://media.nerix.test/emojis/900.webp?size=240","guild":"Nerix Lounge"}],"jumbo":true})");
}

// Spoilers show at once by the user's setting; those holding the same address open together.
struct SpoilerSettingCase {
  const char* name;
  int setting;
  bool moderator;
  bool open;
};
void PrintTo(const SpoilerSettingCase& c, std::ostream* os) {
  *os << c.name;
}
class SpoilerSettingTest : public RenderTest,
                           public ::testing::WithParamInterface<SpoilerSettingCase> {};

// Setting 0 always shows spoilers. Setting 1 never does, even for a moderator. Setting 2 shows
// them only where canManageMessages is true for the message's channel, which a row sets up by
// inserting GENERAL.
TEST_P(SpoilerSettingTest, DecidesWhetherSpoilersShowAtOnce) {
  rig.environment.renderSettings.renderSpoilers = GetParam().setting;
  if (GetParam().moderator)
    rig.environment.moderated.insert(Snowflake(FakeRenderEnvironment::GENERAL));
  const auto rendered = rig.renderer.render("||x||", rig.message());
  // "||x||" renders as a single spoiler node, so nodes[0] is that spoiler.
  ASSERT_EQ(rendered.nodes.size(), 1u);
  EXPECT_EQ(rendered.nodes[0].as<markdown::SpoilerAttributes>().open, GetParam().open);
}

const SpoilerSettingCase SPOILER_SETTINGS[] = {
    {"Always", 0, false, true},
    {"OnClick", 1, true, false},
    {"ModeratorWithManageMessages", 2, true, true},
    {"ModeratorWithout", 2, false, false},
};
INSTANTIATE_TEST_SUITE_P(Table, SpoilerSettingTest, ::testing::ValuesIn(SPOILER_SETTINGS),
                         testing::CaseName());

// The group key is the normalized address: the host is lowercased and a trailing slash is dropped,
// so the first two spoilers share one group even though text comes before the second link. A
// spoiler without an address has the empty group. spoilerGroupFor() gives "" for an address that
// was never spoilered.
TEST_F(RenderTest, SpoilersOfTheSameAddressShareAGroup) {
  const auto rendered = rig.renderer.render(
      "||https://A.example.com/x|| ||see https://a.example.com/x/|| ||https://b.example.com|| "
      "||plain||",
      rig.message());
  std::vector<std::string> groups;
  for (const auto& node : rendered.nodes) {
    if (node.kind == markdown::RenderKind::Spoiler) {
      groups.push_back(node.as<markdown::SpoilerAttributes>().group);
    }
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"https://a.example.com/x", "https://a.example.com/x",
                                              "https://b.example.com", ""}));
  // The embed of a spoilered link joins its spoiler's group; other embeds join none.
  EXPECT_EQ(rendered.spoilerGroupFor("https://a.example.com/x/"), "https://a.example.com/x");
  EXPECT_EQ(rendered.spoilerGroupFor("https://c.example.com"), "");
}

TEST_F(RenderTest, SpoilersJoinThroughSharedAddresses) {
  // The third holds only the first's second address: all three open together.
  const auto rendered = rig.renderer.render(
      "||https://a.test https://b.test|| ||https://c.test https://a.test|| ||https://b.test||",
      rig.message());
  std::vector<std::string> groups;
  for (const auto& node : rendered.nodes) {
    if (node.kind == markdown::RenderKind::Spoiler) {
      groups.push_back(node.as<markdown::SpoilerAttributes>().group);
    }
  }
  EXPECT_EQ(groups, std::vector<std::string>(3, "https://a.test"));
  EXPECT_EQ(rendered.spoilerGroupFor("https://c.test"), "https://a.test");
  EXPECT_NE(boost::json::serialize(rendered.toJson()).find(R"("g":"https://a.test")"),
            std::string::npos);
}

// Block syntax is not parsed there. Runs of spaces collapse as well, and the root is marked
// "clamp".
TEST_F(RenderTest, ReplyPreviewsAreOneClampedLine) {
  RenderOptions options = rig.message();
  options.context = RenderContext::RESTRICTED_INLINE_REPLY;
  // Quotes, lists, headings and code blocks are not parsed there; line breaks become spaces.
  EXPECT_EQ(rig.render("# not a heading\n> not   a quote\n- item", options),
            R"({"c":["# not a heading > not a quote - item"],"clamp":true})");
}

// The mention still carries its id, while the link's action becomes "none" and the root is marked
// inert. The bare address gains a trailing slash in both its href and its text.
TEST_F(RenderTest, DisabledInteractionsMakeTheTreeInert) {
  RenderOptions options = rig.message();
  options.disableInteractions = true;
  EXPECT_EQ(
      rig.render("<@1> https://example.com", options),
      R"({"c":[{"t":"mention","k":"user","v":"@Countess","id":"1"}," ",{"t":"link","href":"https://example.com/","c":["https://example.com/"],"do":"none"}],"inert":true})");
}

// The timestamp falls on the same calendar day as the rig's clock in Berlin, so the relative style
// reads "Today". Only the relative style ("R") marks the render as live; the absolute style "d"
// does not.
TEST_F(RenderTest, RelativeTimestampsAreLiveAndReadTodayOnTheSameDay) {
  // 2024-03-15 09:05 in Berlin, three hours before now.
  const auto rendered = rig.renderer.render("<t:1710489900:R>", rig.message());
  EXPECT_TRUE(rendered.live);
  EXPECT_EQ(boost::json::serialize(rendered.toJson()),
            "{\"c\":[{\"t\":\"time\",\"v\":\"Today at 9:05\xE2\x80\xAF"
            "AM\",\"tip\":\"Friday, March 15, 2024 at 9:05:00\xE2\x80\xAF"
            "AM\",\"rel\":\"Today at 9:05\xE2\x80\xAF"
            "AM\",\"tense\":\"today\",\"live\":true}]}");
  // An absolute style is not live.
  EXPECT_FALSE(rig.renderer.render("<t:1710489900:d>", rig.message()).live);
}

// The locale changes the words and gives a 24-hour clock in "v" and "tip". The "rel" text keeps
// English words but follows the same 24-hour clock.
TEST_F(RenderTest, TheUsersLocaleAndClockFormatTimestamps) {
  rig.environment.renderSettings.locale = "de";
  EXPECT_EQ(
      rig.render("<t:1710489900:f>", rig.message()),
      R"({"c":[{"t":"time","v":"15. März 2024 um 09:05","tip":"Freitag, 15. März 2024 um 09:05:00","rel":"Today at 09:05","tense":"today"}]})");
}

// 500 nested pairs are 1500 delimiter characters on each side, and the second text holds 3000
// mentions. Both must come back without the error flag; the nested one must also still produce
// nodes.
TEST_F(RenderTest, HostileTextStaysText) {
  // Deep nesting and many nodes render without failing; user text is only ever text.
  std::string deep;
  for (int i = 0; i < 500; ++i) deep += "**_";
  deep += "x";
  for (int i = 0; i < 500; ++i) deep += "_**";
  const auto rendered = rig.renderer.render(deep, rig.message());
  EXPECT_FALSE(rendered.error);
  EXPECT_FALSE(rendered.nodes.empty());
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "<@1> ";
  EXPECT_FALSE(rig.renderer.render(many, rig.message()).error);
}

// The keys match the names the render output refers to: "warn" and "denied" are link "do" values,
// and "missingConnect" is a channel mention's dialog. "<0>{hostname}</0>" is left for the page to
// fill in.
TEST(RenderTexts, NameEveryDialogAndLabel) {
  const auto texts = markdown::RenderTexts::toJson();
  EXPECT_EQ(texts.at("warn").at("title"), "External Link Warning");
  EXPECT_EQ(texts.at("warn").at("trust"),
            "Always trust <0>{hostname}</0> \xE2\x80\x94 skip this warning next time");
  EXPECT_EQ(texts.at("denied").at("body"),
            "You do not have access to the channel where this message was sent.");
  EXPECT_EQ(texts.at("secret").at("title"), "Secret Link Found!");
  EXPECT_EQ(texts.at("missingConnect").at("title"), "Missing Permissions");
  EXPECT_EQ(texts.at("spoiler"), "Click to reveal spoiler");
}

}  // namespace
}  // namespace nerix
