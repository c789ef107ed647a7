#pragma once

#include <cstdint>
#include <span>

namespace nerix::markdown {

// One row of the built-in emoji table. Names are separated by single spaces; the first is the
// emoji's unique name. Strings are UTF-8.
struct EmojiDataEntry {
  std::uint8_t category;  // index into UnicodeEmojis' category list
  const char* names;
  const char* surrogates;
  std::uint16_t firstSkin;  // index of the first toned variant in emojiDataSkins()
  std::uint8_t skinCount;
};

// A toned variant. The first five variants of an entry are skin tones 1 to 5; later ones (mixed
// tones of multi-person emoji) carry no names.
struct EmojiDataSkin {
  const char* names;
  const char* surrogates;
};

// The generated table (EmojiData.cpp, from scripts/generate-emoji-data).
std::span<const EmojiDataEntry> emojiDataEntries();
std::span<const EmojiDataSkin> emojiDataSkins();

}  // namespace nerix::markdown
