/*
 * Memoises parsed inline nodes by text, flags, context and emoji-provider generation in a fixed
 * pool of slots. The slots are reached through an open-addressed index of slot numbers, probed
 * linearly. store admits a key only on its second sighting. When the pool is full, it evicts a
 * batch of the least-used entries and then rebuilds the index, since linear probing cannot drop
 * single entries in place.
 */
#include "markdown_parser/InlineMemo.hpp"

#include <algorithm>
#include <bit>

namespace nerix::markdown {

// The key keeps only a view of `text`; store copies it into the slot, so the text must outlive
// every lookup made with the key.
InlineMemo::Key InlineMemo::makeKey(std::u16string_view text, std::uint32_t flags,
                                    std::uint16_t context, std::uint64_t generation) {
  const auto h = std::hash<std::u16string_view>{}(text) ^
                 (static_cast<std::size_t>(flags) * 0x9E3779B97F4A7C15ull) ^
                 (static_cast<std::size_t>(context) << 20) ^ (generation << 40);
  return Key{text, flags, context, generation, h};
}

InlineMemo::InlineMemo(std::size_t capacity, std::size_t evictCount)
    : capacity_(capacity), evictCount_(std::max<std::size_t>(1, evictCount)) {
  // Tables are powers of two so positions can be masked: capacity 100 gives 101 slots, 512 index
  // positions and 256 seen markers.
  slots_.resize(capacity + 1);
  // At most a quarter full, so probes stay short.
  index_.assign(std::bit_ceil(4 * (capacity + 1)), EMPTY);
  // A text that comes back after about two capacities of other texts would have been evicted.
  seen_.assign(std::bit_ceil(2 * (capacity + 1)), 0);
  freeSlots_.reserve(capacity + 1);
  // Pushed in descending order so that pop_back hands out slot 0 first.
  for (std::size_t i = capacity + 1; i-- > 0;) freeSlots_.push_back(static_cast<std::uint32_t>(i));
}

bool InlineMemo::matches(const Slot& slot, const Key& key) const {
  return slot.hash == key.hash && slot.flags == key.flags && slot.context == key.context &&
         slot.generation == key.generation && std::u16string_view(slot.text) == key.text;
}

std::size_t InlineMemo::probe(const Key& key) const {
  const std::size_t mask = index_.size() - 1;
  std::size_t i = key.hash & mask;
  // Ends at the matching position or at the first empty one; the index is never full, so an empty
  // position is always reached.
  while (index_[i] != EMPTY && !matches(slots_[static_cast<std::size_t>(index_[i])], key)) {
    i = (i + 1) & mask;
  }
  return i;
}

std::optional<std::vector<Node>> InlineMemo::find(const Key& key) {
  const auto position = probe(key);
  if (index_[position] == EMPTY) return std::nullopt;
  auto& slot = slots_[static_cast<std::size_t>(index_[position])];
  ++slot.uses;
  return slot.nodes;
}

bool InlineMemo::seenBefore(std::size_t hash) {
  const auto marker = hash | 1;  // 0 marks an unused position
  // Bits from 7 upward pick the marker, apart from the low bits the index uses. A colliding hash
  // overwrites the marker, so both texts must be seen again before either is admitted.
  auto& seen = seen_[(hash >> 7) & (seen_.size() - 1)];
  if (seen == marker) return true;
  seen = marker;
  return false;
}

void InlineMemo::store(const Key& key, const std::vector<Node>& nodes) {
  if (index_[probe(key)] != EMPTY) return;
  if (!seenBefore(key.hash)) return;
  if (live_ >= capacity_) evictLeastUsed();
  const auto slotIndex = freeSlots_.back();
  freeSlots_.pop_back();
  auto& slot = slots_[slotIndex];
  slot.hash = key.hash;
  slot.flags = key.flags;
  slot.context = key.context;
  slot.generation = key.generation;
  slot.text.assign(key.text);
  slot.nodes = nodes;
  slot.uses = 1;
  // Probed again because eviction rebuilt the index and may have moved the position found at the
  // start.
  index_[probe(key)] = static_cast<std::int32_t>(slotIndex);
  ++live_;
}

void InlineMemo::evictLeastUsed() {
  std::vector<std::uint32_t> live;
  live.reserve(live_);
  for (std::uint32_t i = 0; i < slots_.size(); ++i) {
    // Stored entries start at one use and freed ones are reset to zero, so a nonzero count marks a
    // live slot.
    if (slots_[i].uses != 0) live.push_back(i);
  }
  const auto count = std::min(evictCount_, live.size());
  std::nth_element(
      live.begin(), live.begin() + static_cast<std::ptrdiff_t>(count), live.end(),
      [this](std::uint32_t a, std::uint32_t b) { return slots_[a].uses < slots_[b].uses; });
  for (std::size_t i = 0; i < count; ++i) {
    auto& slot = slots_[live[i]];
    slot.nodes.clear();  // keeps the capacity of the slot for its next entry
    slot.uses = 0;
    freeSlots_.push_back(live[i]);
  }
  live_ -= count;
  rebuildIndex();
}

void InlineMemo::rebuildIndex() {
  std::fill(index_.begin(), index_.end(), EMPTY);
  const std::size_t mask = index_.size() - 1;
  for (std::uint32_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].uses == 0) continue;
    std::size_t position = slots_[i].hash & mask;
    while (index_[position] != EMPTY) position = (position + 1) & mask;
    index_[position] = static_cast<std::int32_t>(i);
  }
}

void InlineMemo::clear() {
  for (auto& slot : slots_) {
    slot.nodes.clear();
    slot.uses = 0;
  }
  freeSlots_.clear();
  for (std::size_t i = slots_.size(); i-- > 0;) freeSlots_.push_back(static_cast<std::uint32_t>(i));
  std::fill(index_.begin(), index_.end(), EMPTY);
  std::fill(seen_.begin(), seen_.end(), 0);
  live_ = 0;
}

}  // namespace nerix::markdown
