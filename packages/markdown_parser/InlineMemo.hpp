#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown_parser/Node.hpp"

namespace nerix::markdown {

// Results of inline parses kept per text, flags, formatting context and emoji provider. Above
// `capacity` entries the `evictCount` least-used ones are dropped; a hit returns a copy.
//
// A result is kept from the second time its text is stored within a recent window: one-off texts
// (most messages are parsed once) then cost a hash instead of a copy of their nodes and key,
// while texts parsed again (re-rendered messages, repeated phrases) are reused. Slots are reused
// in place, so a kept entry usually allocates only for its nodes.
class InlineMemo {
 public:
  struct Key {
    std::u16string_view text;
    std::uint32_t flags;
    std::uint16_t context;
    std::uint64_t generation;
    std::size_t hash;  // of all the above: computed once, used by find and store
  };
  static Key makeKey(std::u16string_view text, std::uint32_t flags, std::uint16_t context,
                     std::uint64_t generation);

  InlineMemo(std::size_t capacity, std::size_t evictCount);

  std::optional<std::vector<Node>> find(const Key& key);
  void store(const Key& key, const std::vector<Node>& nodes);
  void clear();
  std::size_t size() const { return live_; }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::uint32_t flags = 0;
    std::uint16_t context = 0;
    std::uint64_t generation = 0;
    std::u16string text;
    std::vector<Node> nodes;
    std::uint64_t uses = 0;  // 0 for a free slot
  };

  static constexpr std::int32_t EMPTY = -1;

  // The index position holding `key`, or the empty position where it would go.
  std::size_t probe(const Key& key) const;
  bool matches(const Slot& slot, const Key& key) const;
  // Records a first sighting; true when the text was already seen recently.
  bool seenBefore(std::size_t hash);
  void evictLeastUsed();
  void rebuildIndex();

  std::size_t capacity_;
  std::size_t evictCount_;
  std::size_t live_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::int32_t> index_;  // open addressing over slots; size a power of two
  std::vector<std::uint32_t> freeSlots_;
  std::vector<std::size_t> seen_;  // hashes of texts stored once, one per position
};

}  // namespace nerix::markdown
