/*
 * Keeps the process-wide provider in an atomic shared_ptr, so parses on any thread get a whole
 * provider. It also bumps a counter after each install, so memoised results keyed by the old count
 * stop matching.
 */
#include "markdown_parser/EmojiProvider.hpp"

#include <atomic>

namespace nerix::markdown {

namespace {
std::atomic<std::shared_ptr<const EmojiProvider>>& providerSlot() {
  static std::atomic<std::shared_ptr<const EmojiProvider>> slot;
  return slot;
}
std::atomic<std::uint64_t> providerGeneration{0};
}  // namespace

void setEmojiProvider(std::shared_ptr<const EmojiProvider> provider) {
  providerSlot().store(std::move(provider));
  providerGeneration.fetch_add(1);
}

std::shared_ptr<const EmojiProvider> getEmojiProvider() {
  return providerSlot().load();
}

std::uint64_t emojiProviderGeneration() {
  return providerGeneration.load();
}

}  // namespace nerix::markdown
