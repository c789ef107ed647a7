// READY text to filled entity stores, beside Boost.JSON's own parse of the same text, with the
// heap the stores keep afterwards.
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <memory>

#include "HeapCounter.hpp"
#include "ReadyGenerator.hpp"
#include "lib/ManualScheduler.hpp"
#include "stores/gateway/ConnectionDispatchHandlers.hpp"
#include "stores/gateway/EntityDispatchHandlers.hpp"
#include "stores/gateway/EntityStoreSet.hpp"

namespace {

using namespace nerix;

const std::string& readyText() {
  static const std::string text = bench::generateReadyText();
  return text;
}

void BM_ReadyBoostJsonParse(benchmark::State& state) {
  const auto& text = readyText();
  for (auto _ : state) {
    auto value = boost::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["ready_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ReadyBoostJsonParse)->Unit(benchmark::kMillisecond);

// The whole path of a READY frame's payload: parsed, then handed to the stores in READY's order.
void BM_ReadyTextToFilledStores(benchmark::State& state) {
  const auto& text = readyText();
  ManualScheduler scheduler;
  double peakMB = 0;
  double storesMB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto stores = std::make_unique<EntityStoreSet>(scheduler, EntityStoreSet::Hooks{});
    GatewayDispatcher dispatcher;
    installEntityDispatchHandlers(dispatcher, stores->pointers());
    ConnectionDispatchTargets targets;
    targets.entities = stores->pointers();
    installConnectionDispatchHandlers(dispatcher, targets);
    std::optional<std::string> lastSession;
    DispatchContext context;
    context.lastReadySessionId = &lastSession;
    const auto before = bench::liveHeapBytes();
    bench::resetHeapPeak();
    state.ResumeTiming();

    {
      const auto payload = boost::json::parse(text);
      if (!dispatcher.dispatch("READY", payload, context)) state.SkipWithError("READY failed");
    }

    state.PauseTiming();
    peakMB = static_cast<double>(bench::peakHeapBytes() - before) / 1e6;
    storesMB = static_cast<double>(bench::liveHeapBytes() - before) / 1e6;
    if (stores->channels.size() < 20000) state.SkipWithError("stores not filled");
    stores.reset();
    state.ResumeTiming();
  }
  state.counters["peak_heap_MB"] = peakMB;
  state.counters["stores_heap_MB"] = storesMB;
}
BENCHMARK(BM_ReadyTextToFilledStores)->Unit(benchmark::kMillisecond);

}  // namespace
