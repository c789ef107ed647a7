#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nerix::markdown {

// A toned variant of a Unicode emoji (skin tones 1 to 5).
struct UnicodeEmojiSkin {
  int tone = 0;
  std::string name;  // unique name "::skin-tone-" tone
  std::string surrogates;
  std::string fileName;
};

// One entry of the built-in emoji table. Strings are UTF-8.
struct UnicodeEmoji {
  std::string uniqueName;
  std::vector<std::string> names;
  std::string allNamesString;  // each name wrapped in colons, joined by a space
  std::string surrogates;
  bool hasDiversity = false;
  bool managed = true;
  std::string category;            // "people", "nature", …
  std::string fileName;            // image file: code points joined by "-", then ".svg"
  std::size_t index = 0;           // running number over all entries (sprite position)
  std::size_t diversityIndex = 0;  // running number over entries with skins
  std::vector<UnicodeEmojiSkin> skins;

  bool operator==(const UnicodeEmoji&) const = default;
};

}  // namespace nerix::markdown
