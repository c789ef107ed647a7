#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nerix::markdown {

// What the inline parser needs to know about Unicode emoji. Installed once at start-up; without
// a provider no Unicode emoji and no shortcodes are recognised.
class EmojiProvider {
 public:
  virtual ~EmojiProvider() = default;

  // Emoji characters to their name.
  virtual std::optional<std::string> getSurrogateName(std::u16string_view surrogates) const = 0;
  // Name to the emoji's characters.
  virtual std::optional<std::u16string> findEmojiByName(std::string_view name) const = 0;
  // Name and skin-tone modifier to the toned emoji's characters.
  virtual std::optional<std::u16string> findEmojiWithSkinTone(
      std::string_view name, std::u16string_view skinTone) const = 0;
  // The emoji sequence pattern anchored at the start of `text`: the length in code units of the
  // longest known sequence there, 0 for none.
  virtual std::size_t matchEmoji(std::u16string_view text) const = 0;
  // The five skin-tone modifiers U+1F3FB to U+1F3FF, tones 1 to 5.
  virtual const std::array<std::u16string, 5>& skinToneSurrogates() const = 0;
};

// Installs (or, with nullptr, removes) the provider used by every later parse. Inline results
// memoised under an earlier provider are dropped.
void setEmojiProvider(std::shared_ptr<const EmojiProvider> provider);
std::shared_ptr<const EmojiProvider> getEmojiProvider();
// Changes every time a provider is installed; memoised results carry it.
std::uint64_t emojiProviderGeneration();

}  // namespace nerix::markdown
