#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown_parser/EmojiProvider.hpp"
#include "markdown_parser/EmojiTrie.hpp"
#include "markdown_parser/UnicodeEmoji.hpp"

namespace nerix::markdown {

// Layout constants of the emoji picker's sprite sheets.
struct EmojiSprites {
  static constexpr int NonDiversityPerRow = 42;
  static constexpr int DiversityPerRow = 10;
  static constexpr int PickerPerRow = 11;
  static constexpr int PickerCount = 50;
};

// A shortcode written at the start of a text: ":" name ("::skin-tone-" digit)? ":".
struct EmojiNameMatch {
  std::size_t length = 0;  // bytes, colons included
  std::string name;        // without colons, tone suffix included
};

// The built-in Unicode emoji table with its look-ups, built once from the generated data.
class UnicodeEmojis {
 public:
  static const UnicodeEmojis& instance();

  // The category keys in picker order, and their labels.
  static const std::vector<std::string>& getCategories();
  static std::string_view getCategoryLabel(std::string_view category);

  const std::vector<UnicodeEmoji>& all() const { return emojis_; }
  std::vector<const UnicodeEmoji*> getByCategory(std::string_view category) const;
  const UnicodeEmoji* getByName(std::string_view name) const;
  void forEachEmoji(const std::function<void(const UnicodeEmoji&)>& visit) const;
  std::optional<std::string> getCategoryForEmoji(std::string_view surrogates) const;

  // Characters (UTF-8) to the unique name: toned characters give the toned name, a bare modifier
  // gives "skin-tone-" N; the form without variation selectors is known too.
  std::optional<std::string> getSurrogateName(std::string_view surrogates) const;
  // Name (also toned names) to the emoji's characters.
  std::optional<std::string> findEmojiByName(std::string_view name) const;
  std::optional<std::string> findEmojiWithSkinTone(std::string_view name,
                                                   std::string_view skinTone) const;
  // The name of an emoji's characters, optionally in colons; `fallback` when unknown.
  std::string convertSurrogateToName(std::string_view surrogates, bool wrapInColons,
                                     std::string_view fallback) const;

  // The user's chosen skin tone: a modifier U+1F3FB to U+1F3FF, empty for none. Emoji with
  // skins then report their toned name, characters and image. Read and set on the UI thread.
  static void setDefaultSkinTone(std::string_view modifier);
  static const std::string& getDefaultSkinTone();
  static std::string reportedName(const UnicodeEmoji& emoji);
  static std::string reportedSurrogates(const UnicodeEmoji& emoji);
  static std::string reportedFileName(const UnicodeEmoji& emoji);

  // ":name:" or ":name::skin-tone-N:" at the start of `text`.
  static std::optional<EmojiNameMatch> matchEmojiName(std::string_view text);

  // Longest known emoji sequence at the start of `text` (UTF-16 code units; 0 for none).
  std::size_t matchEmoji(std::u16string_view text) const { return trie_.longestMatch(text); }

  // The provider the markdown parser uses.
  static std::shared_ptr<const EmojiProvider> makeProvider();

 private:
  UnicodeEmojis();

  std::vector<UnicodeEmoji> emojis_;
  std::unordered_map<std::string, std::size_t> byName_;  // every name, toned names included
  std::unordered_map<std::string, std::string> nameToSurrogates_;
  std::unordered_map<std::string, std::string> surrogatesToName_;
  EmojiTrie trie_;
};

// File name of an emoji image: lower-case hexadecimal code points joined by "-" (U+FE0F dropped
// unless the sequence contains U+200D).
std::string emojiCodePoints(std::u16string_view surrogates);

}  // namespace nerix::markdown
