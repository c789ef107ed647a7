#include "markdown_parser/EmojiProvider.hpp"

#include <atomic>

namespace nerix::markdown {

namespace {
std::atomic<std::shared_ptr<const EmojiProvider>>& providerSlot() {
  static std::atomic<std::shared_ptr<const EmojiProvider>> slot;
  return slot;
}
std::atomic<std::uint64_t> generation{0};
}  // namespace

void setEmojiProvider(std::shared_ptr<const EmojiProvider> provider) {
  providerSlot().store(std::move(provider));
  generation.fetch_add(1);
}

std::shared_ptr<const EmojiProvider> getEmojiProvider() {
  return providerSlot().load();
}

std::uint64_t emojiProviderGeneration() {
  return generation.load();
}

}  // namespace nerix::markdown
