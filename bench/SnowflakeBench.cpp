// Parsing, comparing and sorting ids as the stores do with wire payloads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "snowflake/Snowflake.hpp"
#include "snowflake/SnowflakeUtils.hpp"

namespace {

// Seeded with 42, so every run sorts the same ids. Every 50th entry (i = 0, 50, 100, …) is the id
// shifted right by 30 bits, which gives a shorter decimal string. Parsing and the text comparison
// therefore meet strings of different lengths. 315'360'000'000 is ten 365-day years in
// milliseconds.
std::vector<std::string> makeIds(std::size_t count) {
  std::mt19937_64 random(42);
  std::vector<std::string> ids;
  ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Spread over ten years, with some short early ids so lengths differ.
    const auto t = nerix::SNOWFLAKE_EPOCH + static_cast<std::int64_t>(random() % 315'360'000'000);
    const auto id = nerix::SnowflakeUtils::composeSnowflake(t, random() % 1024, random() % 4096);
    ids.push_back(i % 50 == 0 ? std::to_string(id.value() >> 30) : id.toString());
  }
  return ids;
}

void BM_ParseCompareSort100k(benchmark::State& state) {
  const auto ids = makeIds(100'000);
  for (auto _ : state) {
    std::vector<nerix::Snowflake> parsed;
    parsed.reserve(ids.size());
    // Parsing sits inside the timed loop, so each iteration measures 100 000 parses plus the sort
    // of the parsed values.
    for (const auto& text : ids) parsed.push_back(*nerix::Snowflake::parse(text));
    std::sort(parsed.begin(), parsed.end());
    benchmark::DoNotOptimize(parsed.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
}
BENCHMARK(BM_ParseCompareSort100k)->Unit(benchmark::kMillisecond);

void BM_SortTextIds100k(benchmark::State& state) {
  const auto ids = makeIds(100'000);
  for (auto _ : state) {
    // Each iteration sorts a fresh copy, so the copy is part of the timing. Sorting `ids` in place
    // would hand later iterations input that is already sorted.
    auto copy = ids;
    std::sort(copy.begin(), copy.end(), [](const std::string& a, const std::string& b) {
      // The strings are ordered without being turned into Snowflakes; `< 0` turns the three-way
      // result into the less-than that std::sort needs.
      return nerix::SnowflakeUtils::compareSnowflakes(a, b) < 0;
    });
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
}
BENCHMARK(BM_SortTextIds100k)->Unit(benchmark::kMillisecond);

}  // namespace
