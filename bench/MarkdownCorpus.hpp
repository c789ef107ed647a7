#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nerix::bench {

// Synthetic chat traffic for the markdown benchmarks: plain sentences with some formatting and
// links, 5% with code blocks, 10% with mentions or emoji, 1% at the 2000-unit message limit,
// about 120 UTF-16 code units a message on average. Deterministic for a given seed.
std::vector<std::string> generateChatCorpus(std::size_t count, std::uint32_t seed = 42);

// Hostile inputs, each meant to defeat a naive parser.
struct HostileInput {
  std::string name;
  std::string text;
};
std::vector<HostileInput> hostileInputs();
// Their names, in the same order, without building the inputs.
std::vector<std::string> hostileInputNames();

}  // namespace nerix::bench
