// The write path against a local nerix-instance over loopback, as the window drives it: a text
// message from the page's "sendMessage" to the service's answer (the process's own CPU time is
// the client core's: the instance is another process), and a file at the instance's size limit,
// which must stream from disk rather than sit in memory.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ClientCore.hpp"
#include "HeapCounter.hpp"
#include "actions/LoginFlow.hpp"
#include "actions/UploadActionCreators.hpp"
#include "components/ClientViews.hpp"
#include "components/ViewSink.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ChannelMessages.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/NavigationStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "support/InstanceProcess.hpp"
#include "support/LoopRunner.hpp"

namespace {

using namespace nerix;
namespace json = boost::json;

const Snowflake LOUNGE(1224327403929600000ULL);
const Snowflake GENERAL(1224327907246080000ULL);
constexpr std::uint64_t SIZE_LIMIT = 26214400;

class CountingSink final : public ViewSink {
 public:
  void publish(json::object) override { ++updates; }
  std::size_t updates = 0;
};

// Ada signed in on a fresh instance, #general open in the views.
struct Session {
  Session() {
    ClientCore::Options options;
    options.clientOrigin = instance.origin();
    core = std::make_unique<ClientCore>(context, scheduler, *storage, nullptr, std::move(options));
    views = std::make_unique<ClientViews>(*core, sink);
    await(core->runtimeConfig().connectToEndpoint(instance.origin()));
    await(core->start());
    await(core->loginFlow().passwordLogin("ada@nerix.test", "ada-dev-password"));
    testing::runLoop(context, scheduler, [&] { return core->initialization().isReady(); });
    core->navigation().navigateToGuild(LOUNGE.toString(), GENERAL);
    testing::runLoop(context, scheduler, [&] {
      const auto window = core->messages().getCachedMessages(GENERAL);
      return window && window->ready();
    });
  }
  template <typename T>
  T await(boost::asio::awaitable<T> work) {
    return testing::awaitOnLoop(context, scheduler, std::move(work));
  }
  // What the page's Enter does, to the service's answer and the views' next frame.
  bool send(std::string content) {
    const auto outcome = await(views->handleAction(
        "sendMessage", json::object{{"channelId", GENERAL.toString()}, {"content", content}}));
    views->flushAll();
    return outcome.at("ok").as_bool();
  }

  testing::InstanceProcess instance;
  boost::asio::io_context context;
  ManualScheduler scheduler{1'700'000'000'000};
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  CountingSink sink;
  std::unique_ptr<ClientCore> core;
  std::unique_ptr<ClientViews> views;
};

void BM_SendTextMessage(benchmark::State& state) {
  Session session;
  std::size_t n = 0;
  for (auto _ : state) {
    if (!session.send("benchmark message " + std::to_string(n++))) {
      state.SkipWithError("a send failed");
      break;
    }
  }
}
// Process CPU time: the core's work for one send, pending copy, queue, request and answer.
BENCHMARK(BM_SendTextMessage)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

long residentPeakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

void BM_SendFileAtTheSizeLimit(benchmark::State& state) {
  Session session;
  const auto path = std::filesystem::temp_directory_path() / "nerix-send-path-bench.bin";
  {
    std::ofstream out(path, std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (std::uint64_t written = 0; written < SIZE_LIMIT; written += block.size()) out << block;
  }
  std::size_t heapGrowth = 0;
  long residentGrowthKib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!session.core->uploadActions().addLocalFiles(GENERAL, {path})) {
      state.SkipWithError("the file was refused");
      break;
    }
    // The peak resident size starts again from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto residentBefore = residentPeakKib();
    bench::resetHeapPeak();
    const auto heapBefore = bench::liveHeapBytes();
    state.ResumeTiming();
    if (!session.send("")) {
      state.SkipWithError("the send failed");
      break;
    }
    state.PauseTiming();
    heapGrowth = std::max(heapGrowth, bench::peakHeapBytes() - heapBefore);
    residentGrowthKib = std::max(residentGrowthKib, residentPeakKib() - residentBefore);
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
  state.counters["file_mib"] = static_cast<double>(SIZE_LIMIT) / (1 << 20);
  state.counters["heap_peak_growth_kib"] = static_cast<double>(heapGrowth) / 1024;
  state.counters["resident_peak_growth_kib"] = static_cast<double>(residentGrowthKib);
}
BENCHMARK(BM_SendFileAtTheSizeLimit)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
