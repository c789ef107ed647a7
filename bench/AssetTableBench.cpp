// The shell's embedded asset table: lookup by path (constant time, perfect hash) against a
// table the size of a full client build, and serving a file (lookup plus brotli decompression).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/AssetTable.hpp"
#include "shell/LocalOrigin.hpp"
#include "shell/PerfectHash.hpp"

namespace {

using nerix::desktop::AssetTable;

// Builds `count` distinct paths: the four fixed root files first, then "/assets/<16 hex
// digits>.js" names until the vector holds `count`. A count below four still returns all four.
std::vector<std::string> clientBuildPaths(std::size_t count) {
  std::vector<std::string> paths = {"/index.html", "/sw.js", "/version.json", "/manifest.json"};
  for (std::size_t i = 0; paths.size() < count; ++i) {
    char hex[17];
    // Each index times an odd 64-bit constant gives a distinct value, because multiplying by an
    // odd number is a bijection modulo 2^64. %016llx pads it to exactly 16 digits, plus the
    // terminator.
    std::snprintf(hex, sizeof hex, "%016llx", 0x9e3779b97f4a7c15ull * (i + 1));
    paths.push_back(std::string("/assets/") + hex + ".js");
  }
  return paths;
}

void PerfectHashLookup(benchmark::State& state) {
  const auto paths = clientBuildPaths(static_cast<std::size_t>(state.range(0)));
  const std::vector<std::string_view> keys(paths.begin(), paths.end());
  const auto layout = nerix::desktop::buildPerfectHash(keys);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& key = keys[i++ % keys.size()];
    const auto slot = nerix::desktop::perfectHashSlot(key, layout.seeds, layout.slots);
    // Dereferences the slot only when one is present and compares the key stored there, so a hit
    // costs the lookup plus one string comparison.
    benchmark::DoNotOptimize(slot && keys[*slot] == key);
  }
}
BENCHMARK(PerfectHashLookup)->Arg(16)->Arg(238)->Arg(4096);

void LocateMissingPath(benchmark::State& state) {
  const auto& table = AssetTable::client();
  for (auto _ : state) benchmark::DoNotOptimize(table.locate("/assets/0000000000000000.js"));
}
BENCHMARK(LocateMissingPath);

void ServeIndexPage(benchmark::State& state) {
  const auto& table = AssetTable::client();
  for (auto _ : state) {
    benchmark::DoNotOptimize(nerix::desktop::serveLocalAsset(table, "/channels/@me"));
  }
}
BENCHMARK(ServeIndexPage);

}  // namespace
