// The emoji store as the client core fills it from the gateway: the registry, the disambiguated
// name space per guild, the markup of a chosen emoji and the saved skin tone.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <memory>
#include <string>
#include <vector>

#include "ClientCore.hpp"
#include "DispatchedCoreTest.hpp"
#include "EntityJson.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ManualScheduler.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"
#include "stores/EmojiStore.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"

namespace nerix {
namespace {

using boost::json::array;
using boost::json::object;

// U+1F3FC, skin tone 2.
constexpr const char* TONE_2 = "\xF0\x9F\x8F\xBC";

object emojiJson(const std::string& id, const std::string& name, bool animated = false) {
  return object{{"id", id}, {"name", name}, {"animated", animated}};
}

object emojiGuildEntry(const std::string& id, const std::string& name, array emojis) {
  return test::guildEntryJson(id, name, std::move(emojis));
}

std::vector<std::uint64_t> ids(const std::vector<CustomEmojiRecordPtr>& emojis) {
  std::vector<std::uint64_t> out;
  for (const auto& emoji : emojis) out.push_back(emoji->id().value());
  return out;
}

class EmojiStoreTest : public test::DispatchedCoreTest {
 protected:
  ~EmojiStoreTest() override { markdown::UnicodeEmojis::setDefaultSkinTone(""); }
  // Guilds sort by name in the list: Alpha (300), Beta (200), Zulu (100).
  void ready() {
    array guilds{emojiGuildEntry("100", "Zulu",
                                 array{emojiJson("10", "party"), emojiJson("12", "smile"),
                                       object{{"id", "not an id"}, {"name", "broken"}},
                                       emojiJson("11", "wave", true)}),
                 emojiGuildEntry("200", "Beta", array{emojiJson("20", "party")}),
                 emojiGuildEntry("300", "Alpha", array{emojiJson("30", "party")})};
    ASSERT_TRUE(dispatch("READY", object{{"session_id", "s1"},
                                         {"user", test::userJson("1", "me")},
                                         {"guilds", std::move(guilds)},
                                         {"auth_session_id_hash", "hash"}}));
  }
  EmojiStore& emojis() { return core->emojis(); }
  std::string nameOf(std::optional<Snowflake> context, std::uint64_t emojiId) {
    const auto* emoji =
        emojis().getDisambiguatedEmojiContext(context)->findById(Snowflake(emojiId));
    return emoji ? emoji->name : "(none)";
  }
};

TEST_F(EmojiStoreTest, ReadyFillsTheRegistryNewestFirstAndLeavesOutWhatCannotBeRead) {
  ready();
  EXPECT_EQ(ids(emojis().getGuildEmoji(Snowflake(100))), (std::vector<std::uint64_t>{12, 11, 10}));
  ASSERT_TRUE(emojis().getEmojiById(Snowflake(11)));
  EXPECT_TRUE(emojis().getEmojiById(Snowflake(11))->animated());
  EXPECT_EQ(emojis().getEmojiById(Snowflake(20))->guildId(), Snowflake(200));
  EXPECT_EQ(emojis().getEmojiById(Snowflake(20))->mediaPath(), "emojis/20.webp");
  EXPECT_TRUE(emojis().getGuildEmoji(Snowflake(999)).empty());
}

TEST_F(EmojiStoreTest, NamesAreMadeUniqueWithTheGuildsOwnFirst) {
  ready();
  // Unicode names come first: the custom smile is the suffixed one, its markup keeps its name.
  EXPECT_EQ(nameOf(Snowflake(100), 12), "smile~1");
  const auto context = emojis().getDisambiguatedEmojiContext(Snowflake(100));
  const auto* smile = context->findById(Snowflake(12));
  EXPECT_EQ(smile->allNamesString(), ":smile~1:");
  EXPECT_EQ(emojis().getEmojiMarkdown(*smile), "<:smile:12>");
  EXPECT_EQ(context->findByName("smile")->unicode->uniqueName, "smile");
  // The guild's own party keeps its name; the others follow the guild list (Alpha, then Beta).
  EXPECT_EQ(nameOf(Snowflake(100), 10), "party");
  EXPECT_EQ(nameOf(Snowflake(100), 30), "party~1");
  EXPECT_EQ(nameOf(Snowflake(100), 20), "party~2");
  EXPECT_EQ(nameOf(Snowflake(200), 20), "party");
  EXPECT_EQ(nameOf(Snowflake(200), 30), "party~1");
  EXPECT_EQ(nameOf(Snowflake(200), 10), "party~2");
  // Private channels have no guild of their own: the list order alone.
  EXPECT_EQ(nameOf(std::nullopt, 30), "party");
  EXPECT_EQ(context->customByName.count("party~1"), 1u);
}

TEST_F(EmojiStoreTest, MarkupOfAChosenEmoji) {
  ready();
  const auto context = emojis().getDisambiguatedEmojiContext(Snowflake(100));
  EXPECT_EQ(emojis().getEmojiMarkdown(*context->findById(Snowflake(11))), "<a:wave:11>");
  const auto& thumbsUp = *context->findByName("thumbsup");
  const auto& fire = *context->findByName("fire");
  EXPECT_EQ(emojis().getEmojiMarkdown(thumbsUp), ":thumbsup:");
  emojis().setSkinTone(TONE_2);
  EXPECT_EQ(emojis().getEmojiMarkdown(thumbsUp), ":thumbsup::skin-tone-2:");
  // Emoji without skins ignore the tone.
  EXPECT_EQ(emojis().getEmojiMarkdown(fire), ":fire:");
  // Anything but a skin-tone modifier means none.
  emojis().setSkinTone("x");
  EXPECT_EQ(emojis().skinTone(), "");
  EXPECT_EQ(emojis().getEmojiMarkdown(thumbsUp), ":thumbsup:");
}

TEST_F(EmojiStoreTest, GuildEventsReplaceAGuildsEmoji) {
  ready();
  int notifications = 0;
  const auto subscription = emojis().subscribe([&] { ++notifications; });
  const auto before = emojis().getDisambiguatedEmojiContext(Snowflake(100));

  ASSERT_TRUE(
      dispatch("GUILD_EMOJIS_UPDATE",
               object{{"guild_id", "100"}, {"emojis", array{emojiJson("13", "birthday_cat")}}}));
  EXPECT_EQ(ids(emojis().getGuildEmoji(Snowflake(100))), (std::vector<std::uint64_t>{13}));
  EXPECT_FALSE(emojis().getEmojiById(Snowflake(10)));
  // The cached context went with the change.
  EXPECT_NE(emojis().getDisambiguatedEmojiContext(Snowflake(100)), before);
  EXPECT_EQ(nameOf(Snowflake(100), 13), "birthday_cat");
  EXPECT_EQ(nameOf(Snowflake(100), 30), "party");

  // A guild update without emoji leaves them; one with emoji replaces them.
  ASSERT_TRUE(dispatch("GUILD_UPDATE", object{{"id", "100"}, {"name", "Zulu 2"}}));
  EXPECT_EQ(ids(emojis().getGuildEmoji(Snowflake(100))), (std::vector<std::uint64_t>{13}));
  ASSERT_TRUE(
      dispatch("GUILD_UPDATE",
               object{{"id", "100"}, {"name", "Zulu"}, {"emojis", array{emojiJson("14", "pie")}}}));
  EXPECT_EQ(ids(emojis().getGuildEmoji(Snowflake(100))), (std::vector<std::uint64_t>{14}));

  ASSERT_TRUE(dispatch("GUILD_DELETE", object{{"id", "200"}}));
  EXPECT_TRUE(emojis().getGuildEmoji(Snowflake(200)).empty());
  EXPECT_FALSE(emojis().getEmojiById(Snowflake(20)));

  ASSERT_TRUE(
      dispatch("GUILD_CREATE", emojiGuildEntry("400", "Gamma", array{emojiJson("40", "gg")})));
  EXPECT_EQ(emojis().getEmojiById(Snowflake(40))->guildId(), Snowflake(400));
  EXPECT_EQ(notifications, 4);

  // A payload without its list changes nothing.
  EXPECT_FALSE(dispatch("GUILD_EMOJIS_UPDATE", object{{"guild_id", "100"}}));
  EXPECT_EQ(ids(emojis().getGuildEmoji(Snowflake(100))), (std::vector<std::uint64_t>{14}));
}

TEST_F(EmojiStoreTest, TheSessionsEndTakesTheEmojiAndTheToneStays) {
  ready();
  emojis().setSkinTone(TONE_2);
  core->gateway().logout();
  EXPECT_TRUE(emojis().getGuildEmoji(Snowflake(100)).empty());
  // The skin tone is the user's choice on this machine: it survives a restart.
  core.reset();
  markdown::UnicodeEmojis::setDefaultSkinTone("");
  core = std::make_unique<ClientCore>(loop, scheduler, *storage, nullptr, ClientCore::Options{});
  EXPECT_EQ(emojis().skinTone(), TONE_2);
  EXPECT_EQ(markdown::UnicodeEmojis::getDefaultSkinTone(), TONE_2);
}

}  // namespace
}  // namespace nerix
