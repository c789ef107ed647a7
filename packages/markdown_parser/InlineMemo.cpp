#include "markdown_parser/InlineMemo.hpp"

#include <algorithm>

namespace nerix::markdown {

InlineMemo::Key InlineMemo::makeKey(std::u16string_view text, std::uint32_t flags,
                                    std::uint16_t context, std::uint64_t generation) {
  const auto h = std::hash<std::u16string_view>{}(text) ^
                 (static_cast<std::size_t>(flags) * 0x9E3779B97F4A7C15ull) ^
                 (static_cast<std::size_t>(context) << 20) ^ (generation << 40);
  return Key{text, flags, context, generation, h};
}

InlineMemo::InlineMemo(std::size_t capacity, std::size_t evictCount)
    : capacity_(capacity), evictCount_(evictCount) {
  index_.reserve(capacity + 1);
  slots_.reserve(capacity + 1);
  uses_.reserve(capacity + 1);
}

std::optional<std::vector<Node>> InlineMemo::find(const Key& key) {
  const auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  ++uses_[it->second];
  return slots_[it->second].nodes;
}

void InlineMemo::store(const Key& key, const std::vector<Node>& nodes) {
  if (index_.size() >= capacity_) evictLeastUsed();
  const auto [entry, inserted] = index_.emplace(
      StoredKey{std::u16string(key.text), key.flags, key.context, key.generation, key.hash}, 0);
  if (!inserted) return;
  std::uint32_t slot = 0;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
    uses_.push_back(0);
  }
  entry->second = slot;
  slots_[slot] = Slot{entry, nodes};
  uses_[slot] = 1;
}

void InlineMemo::evictLeastUsed() {
  std::vector<std::uint32_t> live;
  live.reserve(slots_.size());
  for (std::uint32_t i = 0; i < uses_.size(); ++i) {
    if (uses_[i] != 0) live.push_back(i);
  }
  const auto count = std::min(evictCount_, live.size());
  std::nth_element(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(count), live.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return uses_[a] < uses_[b]; });
  for (std::size_t i = 0; i < count; ++i) {
    const auto slot = live[i];
    index_.erase(slots_[slot].entry);
    slots_[slot].nodes.clear();
    uses_[slot] = 0;
    freeSlots_.push_back(slot);
  }
}

void InlineMemo::clear() {
  index_.clear();
  slots_.clear();
  uses_.clear();
  freeSlots_.clear();
}

}  // namespace nerix::markdown
