// READY text to filled entity stores, beside Boost.JSON's own parse of the same text, with the
// heap the stores keep afterwards.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <fstream>
#include <memory>

#include "ClientCore.hpp"
#include "HeapCounter.hpp"
#include "ReadyGenerator.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ManualScheduler.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"

namespace {

using namespace nerix;

// Resident memory of the process after returning freed heap to the system.
double residentMB() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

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
  boost::asio::io_context loop;
  ManualScheduler scheduler;
  double peakMB = 0;
  double storesMB = 0;
  double residentStoresMB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The client core as the programs build it: every store READY fills and its handlers.
    auto storage = AppStorage::inMemory();
    auto core =
        std::make_unique<ClientCore>(loop, scheduler, *storage, nullptr, ClientCore::Options{});
    auto& dispatcher = core->dispatcher();
    std::optional<std::string> lastSession;
    DispatchContext context;
    context.lastReadySessionId = &lastSession;
    const auto residentBefore = residentMB();
    const auto before = bench::liveHeapBytes();
    bench::resetHeapPeak();
    state.ResumeTiming();

    {
      // The frame as the gateway hands it over; what the stores keep of it stays.
      boost::json::object frame;
      frame.emplace("op", 0);
      frame.emplace("t", "READY");
      frame.emplace("d", boost::json::parse(text));
      context.frame = std::make_shared<const boost::json::value>(std::move(frame));
      const auto& payload = context.frame->as_object().at("d");
      if (!dispatcher.dispatch("READY", payload, context)) state.SkipWithError("READY failed");
      context.frame.reset();
    }

    state.PauseTiming();
    peakMB = static_cast<double>(bench::peakHeapBytes() - before) / 1e6;
    storesMB = static_cast<double>(bench::liveHeapBytes() - before) / 1e6;
    residentStoresMB = residentMB() - residentBefore;
    if (core->channels().size() < 20000) state.SkipWithError("stores not filled");
    core.reset();
    loop.restart();
    loop.poll();
    state.ResumeTiming();
  }
  state.counters["peak_heap_MB"] = peakMB;
  state.counters["stores_heap_MB"] = storesMB;
  state.counters["stores_resident_MB"] = residentStoresMB;
}
BENCHMARK(BM_ReadyTextToFilledStores)->Unit(benchmark::kMillisecond);

}  // namespace
