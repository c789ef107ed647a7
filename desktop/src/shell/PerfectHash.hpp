#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace nerix::desktop {

// A minimal-effort perfect hash ("hash and displace") over a fixed set of keys: a first hash
// picks a bucket, the bucket's seed a slot; every key has its own slot, so a lookup is one slot
// and one comparison.
struct PerfectHashLayout {
  std::vector<std::uint32_t> seeds;  // one per bucket
  std::vector<std::int32_t> slots;   // key index per slot, -1 for an empty slot
};

// FNV-1a (64 bit) of `key` started from `seed`.
constexpr std::uint64_t perfectHash(std::string_view key, std::uint64_t seed) {
  std::uint64_t hash = 14695981039346656037ull ^ (seed * 0x9E3779B97F4A7C15ull);
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  // Final mix, so that close seeds give unrelated slots.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  return hash;
}

// Builds the layout for distinct keys; throws when the keys repeat.
PerfectHashLayout buildPerfectHash(std::span<const std::string_view> keys);

// The index of the key that may equal `key` (the caller compares), or nullopt.
std::optional<std::size_t> perfectHashSlot(std::string_view key,
                                           std::span<const std::uint32_t> seeds,
                                           std::span<const std::int32_t> slots);

}  // namespace nerix::desktop
