/*
 * Builds and queries a hash-and-displace table over distinct keys. buildPerfectHash groups key
 * indices into buckets by perfectHash(key, 0). Then, largest bucket first, it searches each bucket
 * for the smallest seed that sends all its members to free and distinct slots. It stores that seed
 * and writes the members' indices into those slots. perfectHashSlot repeats both hashes with the
 * stored seed to reach one candidate index, which the caller still compares with the key.
 */
#include "shell/PerfectHash.hpp"

#include <algorithm>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>

namespace nerix::desktop {

PerfectHashLayout buildPerfectHash(std::span<const std::string_view> keys) {
  if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size()) {
    throw std::invalid_argument("repeated key");
  }
  // Example: 10 keys give 5 buckets and 12 slots. An empty key set still gets one bucket and one
  // slot, and both stay unused.
  const std::size_t bucketCount = std::max<std::size_t>(1, keys.size() / 2);
  const std::size_t slotCount = std::max<std::size_t>(1, keys.size() + keys.size() / 4);
  std::vector<std::vector<std::size_t>> buckets(bucketCount);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    buckets[perfectHash(keys[i], 0) % bucketCount].push_back(i);
  }
  std::vector<std::size_t> order(bucketCount);
  std::iota(order.begin(), order.end(), 0);
  // Largest buckets first, while most slots are free.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });
  PerfectHashLayout layout;
  layout.seeds.assign(bucketCount, 0);
  layout.slots.assign(slotCount, -1);
  for (const auto bucket : order) {
    const auto& members = buckets[bucket];
    if (members.empty()) continue;
    // Seed 0 marks a bucket with no members, so the search starts at 1. If the counter wraps back
    // to 0, every seed has failed.
    for (std::uint32_t seed = 1;; ++seed) {
      if (seed == 0) throw std::runtime_error("no perfect hash found");
      std::vector<std::size_t> chosen;
      bool fits = true;
      for (const auto key : members) {
        const auto slot = perfectHash(keys[key], seed) % slotCount;
        // A slot is rejected when an earlier bucket took it or a member of this bucket already
        // chose it in this attempt. Nothing is written to the layout until the whole bucket fits.
        if (layout.slots[slot] != -1 ||
            std::find(chosen.begin(), chosen.end(), slot) != chosen.end()) {
          fits = false;
          break;
        }
        chosen.push_back(slot);
      }
      if (!fits) continue;
      for (std::size_t i = 0; i < members.size(); ++i) {
        layout.slots[chosen[i]] = static_cast<std::int32_t>(members[i]);
      }
      layout.seeds[bucket] = seed;
      break;
    }
  }
  return layout;
}

std::optional<std::size_t> perfectHashSlot(std::string_view key,
                                           std::span<const std::uint32_t> seeds,
                                           std::span<const std::int32_t> slots) {
  if (seeds.empty() || slots.empty()) return std::nullopt;
  // A key never given to the builder can land on any occupied slot, hence the caller's comparison.
  const auto seed = seeds[perfectHash(key, 0) % seeds.size()];
  if (seed == 0) return std::nullopt;
  const auto index = slots[perfectHash(key, seed) % slots.size()];
  if (index < 0) return std::nullopt;
  return static_cast<std::size_t>(index);
}

}  // namespace nerix::desktop
