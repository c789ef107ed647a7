/*
 * Builds the emoji table once from the generated entry and skin data and answers name, text and
 * category queries on it. The constructor fills all indexes in one pass: byName_ maps each name
 * and toned name to an entry's position, nameToSurrogates_ maps them to UTF-8 text,
 * surrogatesToName_ maps text back to a name, and trie_ receives the UTF-16 form of each
 * recognised sequence for matchEmoji. A private provider adapts this UTF-8 table to the parser's
 * UTF-16 EmojiProvider interface, and a shared default skin tone picks which variant the reported
 * functions return.
 */
#include "markdown_parser/UnicodeEmojis.hpp"

#include <array>
#include <cstdio>

#include "markdown_parser/EmojiData.hpp"
#include "markdown_parser/TextUtils.hpp"

namespace nerix::markdown {

namespace {

struct Category {
  std::string_view key;
  std::string_view label;
};
// entry.category indexes this array, so its order must match the generated data; getCategories
// returns the keys in this order.
constexpr std::array<Category, 8> CATEGORIES = {{
    {"people", "People"},
    {"nature", "Nature"},
    {"food", "Food & Drink"},
    {"activity", "Activities"},
    {"travel", "Travel & Places"},
    {"objects", "Objects"},
    {"symbols", "Symbols"},
    {"flags", "Flags"},
}};

// A leading or doubled space yields an empty name; empty input yields no names.
std::vector<std::string> splitNames(std::string_view names) {
  std::vector<std::string> out;
  while (!names.empty()) {
    const auto space = names.find(' ');
    out.emplace_back(names.substr(0, space));
    if (space == std::string_view::npos) break;
    names.remove_prefix(space + 1);
  }
  return out;
}

std::string withoutVariationSelectors(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Each occurrence of this three-byte sequence is skipped; compare clamps its count at the end,
    // so the last two bytes are compared as shorter text and kept.
    if (utf8.compare(i, 3, "\xef\xb8\x8f") == 0) {
      i += 2;
      continue;
    }
    out.push_back(utf8[i]);
  }
  return out;
}

class UnicodeEmojiProvider final : public EmojiProvider {
 public:
  explicit UnicodeEmojiProvider(const UnicodeEmojis& table) : table_(table) {
    // The five skin tone modifiers from U+1F3FB, built once so skinToneSurrogates can return a
    // reference.
    for (int tone = 0; tone < 5; ++tone) {
      tones_[static_cast<std::size_t>(tone)].clear();
      TextUtils::appendCodePoint(tones_[static_cast<std::size_t>(tone)],
                                 static_cast<char32_t>(0x1F3FB + tone));
    }
  }
  // The table is keyed by UTF-8, so each call converts its UTF-16 arguments and results.
  std::optional<std::string> getSurrogateName(std::u16string_view surrogates) const override {
    return table_.getSurrogateName(TextUtils::toUtf8(surrogates));
  }
  std::optional<std::u16string> findEmojiByName(std::string_view name) const override {
    return toUtf16(table_.findEmojiByName(name));
  }
  std::optional<std::u16string> findEmojiWithSkinTone(std::string_view name,
                                                      std::u16string_view skinTone) const override {
    return toUtf16(table_.findEmojiWithSkinTone(name, TextUtils::toUtf8(skinTone)));
  }
  std::size_t matchEmoji(std::u16string_view text) const override {
    return table_.matchEmoji(text);
  }
  const std::array<std::u16string, 5>& skinToneSurrogates() const override { return tones_; }

 private:
  static std::optional<std::u16string> toUtf16(const std::optional<std::string>& utf8) {
    if (!utf8) return std::nullopt;
    return TextUtils::fromUtf8(*utf8);
  }

  const UnicodeEmojis& table_;
  std::array<std::u16string, 5> tones_;
};

}  // namespace

// Lowercase hexadecimal code points joined by '-', the stem of the image file names; U+FE0F is
// dropped unless the text holds U+200D. E.g. U+2764 U+FE0F gives "2764", but with a U+200D present
// each U+FE0F stays as "fe0f".
std::string emojiCodePoints(std::u16string_view surrogates) {
  const bool joined = surrogates.find(u'\u200D') != std::u16string_view::npos;
  std::string out;
  std::size_t i = 0;
  while (i < surrogates.size()) {
    std::size_t length = 0;
    const char32_t cp = TextUtils::codePointAt(surrogates, i, &length);
    i += length;
    if (cp == 0xFE0F && !joined) continue;
    char buffer[12];
    std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(cp));
    if (!out.empty()) out.push_back('-');
    out += buffer;
  }
  return out;
}

const UnicodeEmojis& UnicodeEmojis::instance() {
  // Built on the first call; the language makes this initialisation run once even with concurrent
  // first calls.
  static const UnicodeEmojis table;
  return table;
}

const std::vector<std::string>& UnicodeEmojis::getCategories() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const auto& c : CATEGORIES) out.emplace_back(c.key);
    return out;
  }();
  return keys;
}

std::string_view UnicodeEmojis::getCategoryLabel(std::string_view category) {
  for (const auto& c : CATEGORIES) {
    if (c.key == category) return c.label;
  }
  // Unknown keys give an empty view.
  return {};
}

UnicodeEmojis::UnicodeEmojis() {
  const auto entries = emojiDataEntries();
  const auto skins = emojiDataSkins();
  emojis_.reserve(entries.size());
  std::size_t diversityIndex = 0;
  // Registers a sequence both as given and with withoutVariationSelectors applied, for reverse
  // name lookup and for matchEmoji's trie.
  const auto remember = [this](const std::string& surrogates, const std::string& name) {
    surrogatesToName_.emplace(surrogates, name);
    const auto bare = withoutVariationSelectors(surrogates);
    surrogatesToName_.emplace(bare, name);
    trie_.insert(TextUtils::fromUtf8(surrogates));
    trie_.insert(TextUtils::fromUtf8(bare));
  };
  for (const auto& entry : entries) {
    UnicodeEmoji emoji;
    emoji.names = splitNames(entry.names);
    // The first listed name is the unique one; reverse lookups of the text give only this name,
    // never an alias.
    emoji.uniqueName = emoji.names.front();
    for (const auto& name : emoji.names) {
      if (!emoji.allNamesString.empty()) emoji.allNamesString += ' ';
      emoji.allNamesString += ':' + name + ':';
    }
    emoji.surrogates = entry.surrogates;
    emoji.category = std::string(CATEGORIES[entry.category].key);
    emoji.fileName = emojiCodePoints(TextUtils::fromUtf8(emoji.surrogates)) + ".svg";
    // Position in emojis_, the value byName_ stores for every name of this entry.
    emoji.index = emojis_.size();
    emoji.hasDiversity = entry.skinCount > 0;
    if (emoji.hasDiversity) emoji.diversityIndex = diversityIndex++;
    // Only the first five skins become tones 1 to 5, named like name::skin-tone-3 after the unique
    // name.
    for (std::size_t s = 0; s < entry.skinCount && s < 5; ++s) {
      const auto& skin = skins[entry.firstSkin + s];
      UnicodeEmojiSkin toned;
      toned.tone = static_cast<int>(s) + 1;
      toned.name = emoji.uniqueName + "::skin-tone-" + std::to_string(toned.tone);
      toned.surrogates = skin.surrogates;
      toned.fileName = emojiCodePoints(TextUtils::fromUtf8(toned.surrogates)) + ".svg";
      emoji.skins.push_back(std::move(toned));
    }
    const std::size_t index = emojis_.size();
    // Each alias also gets a key per tone, so alias::skin-tone-2 reaches the same entry and the
    // tone-2 text.
    for (const auto& name : emoji.names) {
      byName_.emplace(name, index);
      nameToSurrogates_.emplace(name, emoji.surrogates);
      for (const auto& toned : emoji.skins) {
        const auto tonedName = name + "::skin-tone-" + std::to_string(toned.tone);
        byName_.emplace(tonedName, index);
        nameToSurrogates_.emplace(tonedName, toned.surrogates);
      }
    }
    remember(emoji.surrogates, emoji.uniqueName);
    for (const auto& toned : emoji.skins) remember(toned.surrogates, toned.name);
    // Mixed-tone variants (sixth and later) are still emoji in text, named after the base.
    for (std::size_t s = 5; s < entry.skinCount; ++s) {
      remember(skins[entry.firstSkin + s].surrogates, emoji.uniqueName);
    }
    emojis_.push_back(std::move(emoji));
  }
  // Lone modifiers U+1F3FB to U+1F3FF map to skin-tone-1 to skin-tone-5, so a modifier standing
  // alone in text still matches; they get no byName_ entry.
  for (int tone = 1; tone <= 5; ++tone) {
    std::u16string modifier;
    TextUtils::appendCodePoint(modifier, static_cast<char32_t>(0x1F3FA + tone));
    remember(TextUtils::toUtf8(modifier), "skin-tone-" + std::to_string(tone));
  }
}

std::vector<const UnicodeEmoji*> UnicodeEmojis::getByCategory(std::string_view category) const {
  std::vector<const UnicodeEmoji*> out;
  for (const auto& emoji : emojis_) {
    if (emoji.category == category) out.push_back(&emoji);
  }
  return out;
}

const UnicodeEmoji* UnicodeEmojis::getByName(std::string_view name) const {
  const auto it = byName_.find(std::string(name));
  return it == byName_.end() ? nullptr : &emojis_[it->second];
}

void UnicodeEmojis::forEachEmoji(const std::function<void(const UnicodeEmoji&)>& visit) const {
  for (const auto& emoji : emojis_) visit(emoji);
}

// Text to name to entry: toned text resolves through its toned name, while a bare modifier's
// skin-tone-N name has no entry and gives nullopt.
std::optional<std::string> UnicodeEmojis::getCategoryForEmoji(std::string_view surrogates) const {
  const auto name = getSurrogateName(surrogates);
  if (!name) return std::nullopt;
  const auto* emoji = getByName(*name);
  if (emoji == nullptr) return std::nullopt;
  return emoji->category;
}

std::optional<std::string> UnicodeEmojis::getSurrogateName(std::string_view surrogates) const {
  const auto it = surrogatesToName_.find(std::string(surrogates));
  if (it == surrogatesToName_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> UnicodeEmojis::findEmojiByName(std::string_view name) const {
  const auto it = nameToSurrogates_.find(std::string(name));
  if (it == nameToSurrogates_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> UnicodeEmojis::findEmojiWithSkinTone(std::string_view name,
                                                                std::string_view skinTone) const {
  const auto modifier = TextUtils::fromUtf8(skinTone);
  std::size_t length = 0;
  if (modifier.empty()) return std::nullopt;
  const char32_t cp = TextUtils::codePointAt(modifier, 0, &length);
  if (length != modifier.size() || cp < 0x1F3FB || cp > 0x1F3FF) return std::nullopt;
  // Accepts exactly one code point from U+1F3FB to U+1F3FF; e.g. U+1F3FD gives 0x1F3FD - 0x1F3FA =
  // 3 and the key name::skin-tone-3. Any other input gives nullopt.
  return findEmojiByName(std::string(name) + "::skin-tone-" + std::to_string(cp - 0x1F3FA));
}

std::string UnicodeEmojis::convertSurrogateToName(std::string_view surrogates, bool wrapInColons,
                                                  std::string_view fallback) const {
  const auto name = getSurrogateName(surrogates);
  // Unknown text returns `fallback` unchanged, not wrapped in colons.
  if (!name) return std::string(fallback);
  return wrapInColons ? ':' + *name + ':' : *name;
}

namespace {

std::string& defaultSkinTone() {
  // Shared by the reported functions; empty means no tone is chosen.
  static std::string tone;
  return tone;
}

// The chosen tone's variant of an emoji, if it has skins and a tone is chosen.
const UnicodeEmojiSkin* chosenSkin(const UnicodeEmoji& emoji) {
  const auto& tone = defaultSkinTone();
  // setDefaultSkinTone stores only four-byte modifiers or nothing, so any other size means no
  // choice.
  if (tone.size() != 4 || emoji.skins.empty()) return nullptr;
  const int index = static_cast<unsigned char>(tone[3]) - 0xBB;  // U+1F3FB is F0 9F 8F BB
  // Tones map to indexes 0 to 4; an emoji with fewer skins than that falls back to its base form.
  if (index < 0 || static_cast<std::size_t>(index) >= emoji.skins.size()) return nullptr;
  return &emoji.skins[static_cast<std::size_t>(index)];
}

}  // namespace

void UnicodeEmojis::setDefaultSkinTone(std::string_view modifier) {
  // Accepts exactly the five sequences whose last byte is BB to BF, the range chosenSkin maps to
  // indexes 0 to 4; anything else clears the choice.
  const bool valid = modifier.size() == 4 && modifier.substr(0, 3) == "\xf0\x9f\x8f" &&
                     static_cast<unsigned char>(modifier[3]) >= 0xBB &&
                     static_cast<unsigned char>(modifier[3]) <= 0xBF;
  defaultSkinTone() = valid ? std::string(modifier) : std::string();
}

const std::string& UnicodeEmojis::getDefaultSkinTone() {
  return defaultSkinTone();
}

std::string UnicodeEmojis::reportedName(const UnicodeEmoji& emoji) {
  const auto* skin = chosenSkin(emoji);
  return skin ? skin->name : emoji.uniqueName;
}

std::string UnicodeEmojis::reportedSurrogates(const UnicodeEmoji& emoji) {
  const auto* skin = chosenSkin(emoji);
  return skin ? skin->surrogates : emoji.surrogates;
}

std::string UnicodeEmojis::reportedFileName(const UnicodeEmoji& emoji) {
  const auto* skin = chosenSkin(emoji);
  return skin ? skin->fileName : emoji.fileName;
}

std::optional<EmojiNameMatch> UnicodeEmojis::matchEmojiName(std::string_view text) {
  // The shortest match is a one-character name between colons, so fewer than three bytes never
  // match.
  if (text.size() < 3 || text[0] != ':') return std::nullopt;
  std::size_t end = 1;
  while (end < text.size() && text[end] != ':' && text[end] != ' ' && text[end] != '\t' &&
         text[end] != '\n') {
    ++end;
  }
  // Rejects an empty name, a name broken by a space, tab or line break, and a missing closing
  // colon.
  if (end == 1 || end >= text.size() || text[end] != ':') return std::nullopt;
  EmojiNameMatch match{end + 1, std::string(text.substr(1, end - 1))};
  const auto rest = text.substr(end);
  constexpr std::string_view tone = "::skin-tone-";
  // rest starts at the closing colon, so a tone suffix reads as a second colon, "skin-tone-", one
  // digit and a colon. E.g. ":x::skin-tone-2:" gives the name "x::skin-tone-2" and length 16; any
  // digit is taken and the later lookup decides.
  if (rest.size() >= tone.size() + 2 && rest.substr(0, tone.size()) == tone &&
      rest[tone.size()] >= '0' && rest[tone.size()] <= '9' && rest[tone.size() + 1] == ':') {
    match.name += rest.substr(0, tone.size() + 1);
    match.length += tone.size() + 1;
  }
  return match;
}

std::shared_ptr<const EmojiProvider> UnicodeEmojis::makeProvider() {
  // Each call makes a new provider over the same static table.
  return std::make_shared<const UnicodeEmojiProvider>(instance());
}

}  // namespace nerix::markdown
