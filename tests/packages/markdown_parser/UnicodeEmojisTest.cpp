/*
 * Tests the built-in Unicode emoji table: its categories and names, look-ups by name, by
 * characters and by skin tone, the global default skin tone, and the :name: pattern. It also tests
 * EmojiTrie, which finds the longest emoji at the start of UTF-16 text. Every test here shares
 * UnicodeEmojis::instance(). setDefaultSkinTone changes global state, and its test clears that
 * state before it ends.
 */
#include <gtest/gtest.h>

#include <set>

#include "markdown_parser/EmojiTrie.hpp"
#include "markdown_parser/TextUtils.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"

namespace nerix::markdown {
namespace {

TEST(UnicodeEmojis, TableHasEightCategoriesAndUniqueNames) {
  const auto& table = UnicodeEmojis::instance();
  EXPECT_EQ(UnicodeEmojis::getCategories(),
            (std::vector<std::string>{"people", "nature", "food", "activity", "travel", "objects",
                                      "symbols", "flags"}));
  EXPECT_EQ(UnicodeEmojis::getCategoryLabel("food"), "Food & Drink");
  // Only lower bounds are checked for the counts.
  EXPECT_GT(table.all().size(), 1800u);
  std::set<std::string> names;
  std::size_t withSkins = 0;
  for (const auto& emoji : table.all()) {
    EXPECT_EQ(emoji.uniqueName, emoji.names.front());
    // Inserting a repeat into the set fails, so every name and alias must be unique across the
    // whole table.
    for (const auto& name : emoji.names) EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_TRUE(emoji.managed);
    EXPECT_LE(emoji.skins.size(), 5u);
    // diversityIndex numbers the emoji that have skins as 0, 1, 2 and so on in table order,
    // skipping the others.
    if (emoji.hasDiversity) {
      EXPECT_EQ(emoji.diversityIndex, withSkins);
      ++withSkins;
    }
    // index must be the emoji's own position in all().
    EXPECT_EQ(table.all()[emoji.index].uniqueName, emoji.uniqueName);
  }
  EXPECT_GT(withSkins, 250u);
  for (const auto& category : UnicodeEmojis::getCategories()) {
    EXPECT_FALSE(table.getByCategory(category).empty()) << category;
  }
}

TEST(UnicodeEmojis, LookUpsByNameCharactersAndTone) {
  const auto& table = UnicodeEmojis::instance();
  const auto* thumbsup = table.getByName("thumbsup");
  ASSERT_NE(thumbsup, nullptr);
  EXPECT_EQ(thumbsup->uniqueName, "thumbsup");
  // allNamesString lists every name in colons, separated by spaces.
  EXPECT_EQ(thumbsup->allNamesString, ":thumbsup: :+1:");
  EXPECT_EQ(thumbsup->category, "people");
  EXPECT_EQ(thumbsup->fileName, "1f44d.svg");
  ASSERT_EQ(thumbsup->skins.size(), 5u);
  // Index 1 carries skin-tone-2 in both its name and its file name.
  EXPECT_EQ(thumbsup->skins[1].name, "thumbsup::skin-tone-2");
  EXPECT_EQ(thumbsup->skins[1].fileName, "1f44d-1f3fc.svg");

  EXPECT_EQ(table.findEmojiByName("heart"), "\xe2\x9d\xa4\xef\xb8\x8f");
  EXPECT_EQ(table.getByName("heart")->fileName, "2764.svg");
  EXPECT_EQ(table.findEmojiWithSkinTone("thumbsup", "\xf0\x9f\x8f\xbc"),
            "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbc");
  // An emoji without skins gives nullopt rather than the plain emoji.
  EXPECT_EQ(table.findEmojiWithSkinTone("heart", "\xf0\x9f\x8f\xbc"), std::nullopt);
  EXPECT_EQ(table.getSurrogateName("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbc"), "thumbsup::skin-tone-2");
  // A tone on its own has a name too.
  EXPECT_EQ(table.getSurrogateName("\xf0\x9f\x8f\xbf"), "skin-tone-5");
  // The form without the presentation selector is known too.
  EXPECT_EQ(table.getSurrogateName("\xe2\x9d\xa4"), "heart");
  // A known emoji comes back as its name in colons, and text that is no emoji gives the fallback.
  EXPECT_EQ(table.convertSurrogateToName("\xf0\x9f\x94\xa5", true, "?"), ":fire:");
  EXPECT_EQ(table.convertSurrogateToName("x", true, "?"), "?");
  EXPECT_EQ(table.getCategoryForEmoji("\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"), "flags");
  // Joined sequences keep their selectors in file names.
  EXPECT_EQ(table.getByName("rainbow-flag")->fileName, "1f3f3-fe0f-200d-1f308.svg");
}

TEST(UnicodeEmojis, ChosenSkinToneChangesWhatEmojiWithSkinsReport) {
  const auto& table = UnicodeEmojis::instance();
  const auto& thumbsup = *table.getByName("thumbsup");
  const auto& fire = *table.getByName("fire");
  UnicodeEmojis::setDefaultSkinTone("\xf0\x9f\x8f\xbc");
  // With a tone set, emoji that have skins report that skin's name, characters and file name.
  EXPECT_EQ(UnicodeEmojis::reportedName(thumbsup), "thumbsup::skin-tone-2");
  EXPECT_EQ(UnicodeEmojis::reportedSurrogates(thumbsup), "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbc");
  EXPECT_EQ(UnicodeEmojis::reportedFileName(thumbsup), "1f44d-1f3fc.svg");
  // Emoji without skins are unaffected by the tone.
  EXPECT_EQ(UnicodeEmojis::reportedName(fire), "fire");
  // An invalid tone clears the setting, which also leaves the default for later tests.
  UnicodeEmojis::setDefaultSkinTone("x");
  EXPECT_EQ(UnicodeEmojis::getDefaultSkinTone(), "");
  EXPECT_EQ(UnicodeEmojis::reportedName(thumbsup), "thumbsup");
}

TEST(UnicodeEmojis, NamePatternAtTheStartOfText) {
  const auto plain = UnicodeEmojis::matchEmojiName(":fire: hot");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->name, "fire");
  // length counts both colons, so :fire: is 6 units and the toned name is 23.
  EXPECT_EQ(plain->length, 6u);
  const auto toned = UnicodeEmojis::matchEmojiName(":thumbsup::skin-tone-3:");
  ASSERT_TRUE(toned);
  EXPECT_EQ(toned->name, "thumbsup::skin-tone-3");
  EXPECT_EQ(toned->length, 23u);
  // The name must start the text, hold no space and not be empty.
  EXPECT_FALSE(UnicodeEmojis::matchEmojiName("x:fire:"));
  EXPECT_FALSE(UnicodeEmojis::matchEmojiName(":fi re:"));
  EXPECT_FALSE(UnicodeEmojis::matchEmojiName("::"));
}

TEST(EmojiTrie, FindsTheLongestKnownSequence) {
  EmojiTrie trie;
  trie.insert(u"\U0001F469");
  trie.insert(u"\U0001F469\u200D\U0001F4BB");
  trie.insert(u"\u2764\uFE0F");
  // Lengths are in UTF-16 units: two surrogate pairs and the joiner make 5.
  EXPECT_EQ(trie.longestMatch(u"\U0001F469\u200D\U0001F4BBx"), 5u);
  // When the longer sequence breaks off after the joiner, the shorter inserted one, of 2 units, is
  // returned.
  EXPECT_EQ(trie.longestMatch(u"\U0001F469\u200Dx"), 2u);
  // Only the form with the selector was inserted, so the bare character matches nothing.
  EXPECT_EQ(trie.longestMatch(u"\u2764x"), 0u);
  EXPECT_EQ(trie.longestMatch(u""), 0u);
  EXPECT_EQ(trie.longestMatch(u"\xD83D"), 0u);  // a lone surrogate
  // Every table entry is found whole in the table's own trie.
  const auto& table = UnicodeEmojis::instance();
  for (const auto& emoji : table.all()) {
    const auto text = TextUtils::fromUtf8(emoji.surrogates);
    // Each table entry, converted to UTF-16, must match in full through matchEmoji.
    EXPECT_EQ(table.matchEmoji(text), text.size()) << emoji.uniqueName;
  }
  // The two-pair sequence matches 4 units, leaving the "!".
  EXPECT_EQ(table.matchEmoji(u"\U0001F44D\U0001F3FD!"), 4u);
}

}  // namespace
}  // namespace nerix::markdown
