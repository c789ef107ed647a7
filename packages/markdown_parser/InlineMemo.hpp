#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown_parser/Node.hpp"

namespace nerix::markdown {

// Results of inline parses kept per text, flags, formatting context and emoji provider. Above
// `capacity` entries the `evictCount` least-used ones are dropped; a hit returns a copy.
// Use counts live in one contiguous array so that choosing what to drop does not walk the
// hash table.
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
  std::size_t size() const { return index_.size(); }

 private:
  struct StoredKey {
    std::u16string text;
    std::uint32_t flags;
    std::uint16_t context;
    std::uint64_t generation;
    std::size_t hash;
  };
  struct Hash {
    using is_transparent = void;
    // Not noexcept on purpose: the table then stores each hash and never recomputes it.
    std::size_t operator()(const Key& key) const { return key.hash; }
    std::size_t operator()(const StoredKey& key) const { return key.hash; }
  };
  struct Equal {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return a.flags == b.flags && a.context == b.context && a.generation == b.generation &&
             std::u16string_view(a.text) == std::u16string_view(b.text);
    }
  };
  using Index = std::unordered_map<StoredKey, std::uint32_t, Hash, Equal>;
  struct Slot {
    Index::iterator entry;
    std::vector<Node> nodes;
  };

  void evictLeastUsed();

  std::size_t capacity_;
  std::size_t evictCount_;
  Index index_;
  std::vector<Slot> slots_;
  std::vector<std::uint64_t> uses_;  // per slot; 0 for a free slot
  std::vector<std::uint32_t> freeSlots_;
};

}  // namespace nerix::markdown
