/*
 * Times the project's markdown parser against md4c and cmark-gfm on one shared corpus of 10,000
 * generated chat messages. It also times a re-render of the first 200 messages and each hostile
 * input as a benchmark of its own. The corpus and the hostile inputs are each built once on first
 * use and then shared. Throughput counts the whole corpus per iteration. The project's parser
 * benchmarks install the Unicode emoji provider before timing.
 */
#include <benchmark/benchmark.h>
#include <cmark-gfm.h>
#include <md4c.h>

#include <numeric>
#include <string>
#include <vector>

#include "MarkdownCorpus.hpp"
#include "markdown_parser/Parser.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"

namespace {

using namespace nerix::markdown;

const std::vector<std::string>& corpus() {
  static const auto messages = nerix::bench::generateChatCorpus(10000);
  return messages;
}

// Bytes and messages are iterations times the corpus totals, because each iteration parses every
// message exactly once.
void reportThroughput(benchmark::State& state) {
  const auto& messages = corpus();
  const auto bytes = std::accumulate(messages.begin(), messages.end(), std::size_t{0},
                                     [](std::size_t sum, const auto& m) { return sum + m.size(); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * messages.size()));
}

void BM_NerixCorpus(benchmark::State& state) {
  setEmojiProvider(UnicodeEmojis::makeProvider());
  for (auto _ : state) {
    for (const auto& message : corpus()) {
      auto nodes = Parser(message, DEFAULT_PARSER_FLAGS).parse();
      benchmark::DoNotOptimize(nodes);
    }
  }
  reportThroughput(state);
}
BENCHMARK(BM_NerixCorpus)->Unit(benchmark::kMillisecond);

// A channel view re-rendering its 200 visible messages: the inline memo answers.
void BM_NerixRerender(benchmark::State& state) {
  setEmojiProvider(UnicodeEmojis::makeProvider());
  // Copies the first 200 messages. That set includes message 0 and message 100, both at the
  // 2000-character limit, and message 1, which has a code block.
  const std::vector<std::string> visible(corpus().begin(), corpus().begin() + 200);
  std::size_t bytes = 0;
  for (const auto& message : visible) bytes += message.size();
  for (auto _ : state) {
    for (const auto& message : visible) {
      auto nodes = Parser(message, DEFAULT_PARSER_FLAGS).parse();
      benchmark::DoNotOptimize(nodes);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * visible.size()));
}
BENCHMARK(BM_NerixRerender)->Unit(benchmark::kMicrosecond);

int ignoreBlock(MD_BLOCKTYPE, void*, void*) {
  return 0;
}
int ignoreSpan(MD_SPANTYPE, void*, void*) {
  return 0;
}
int ignoreText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) {
  return 0;
}

void BM_Md4cCorpus(benchmark::State& state) {
  // Every callback does nothing and returns 0, so md_parse walks the text without building any
  // output.
  MD_PARSER parser{};
  parser.flags = MD_DIALECT_GITHUB;
  parser.enter_block = ignoreBlock;
  parser.leave_block = ignoreBlock;
  parser.enter_span = ignoreSpan;
  parser.leave_span = ignoreSpan;
  parser.text = ignoreText;
  for (auto _ : state) {
    for (const auto& message : corpus()) {
      benchmark::DoNotOptimize(
          md_parse(message.data(), static_cast<MD_SIZE>(message.size()), &parser, nullptr));
    }
  }
  reportThroughput(state);
}
BENCHMARK(BM_Md4cCorpus)->Unit(benchmark::kMillisecond);

void BM_CmarkGfmCorpus(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& message : corpus()) {
      cmark_node* document =
          cmark_parse_document(message.data(), message.size(), CMARK_OPT_DEFAULT);
      benchmark::DoNotOptimize(document);
      // Each document tree is freed inside the timed loop, so cmark's figure includes teardown.
      cmark_node_free(document);
    }
  }
  reportThroughput(state);
}
BENCHMARK(BM_CmarkGfmCorpus)->Unit(benchmark::kMillisecond);

const std::vector<nerix::bench::HostileInput>& hostile() {
  static const auto inputs = nerix::bench::hostileInputs();
  return inputs;
}

// `index` selects one recipe. The first call builds every hostile text, but only the chosen one is
// parsed each iteration.
void BM_NerixHostile(benchmark::State& state, std::size_t index) {
  setEmojiProvider(UnicodeEmojis::makeProvider());
  const auto& text = hostile()[index].text;
  for (auto _ : state) {
    auto nodes = Parser(text, DEFAULT_PARSER_FLAGS).parse();
    benchmark::DoNotOptimize(nodes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Registered by name only; the inputs themselves are built when a hostile benchmark first runs.
const int registered = [] {
  // Runs during static initialisation. It registers one benchmark per recipe name and binds the
  // recipe's index as the extra argument. The returned 0 only gives the lambda a variable to
  // initialise.
  const auto names = nerix::bench::hostileInputNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    benchmark::RegisterBenchmark(("BM_NerixHostile/" + names[i]).c_str(), BM_NerixHostile, i)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
