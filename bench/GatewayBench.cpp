// The gateway's receive path: frames decoded, parsed and handed through the deferred event
// queue to the dispatch table; a 50 MB READY beside Boost.JSON's own parse of the same text;
// Zstandard frame decoding.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "HeapCounter.hpp"
#include "lib/GatewayFrameDecoder.hpp"
#include "lib/GatewaySocket.hpp"
#include "lib/ManualScheduler.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"

namespace {

using namespace nerix;
namespace json = boost::json;

// A connection whose frames the benchmark hands in directly.
class DirectConnection final : public WebSocketConnection {
 public:
  // Holds the harness's pointer slot, which open() fills with the address of the handlers this
  // connection keeps.
  explicit DirectConnection(Handlers** slot) : slot_(slot) {}
  // Moves the handlers into this object and publishes their address through the slot. The pointer
  // is therefore valid only while this connection lives. onOpen, if set, runs before open returns.
  void open(const std::string&, Handlers handlers) override {
    handlers_ = std::move(handlers);
    *slot_ = &handlers_;
    if (handlers_.onOpen) handlers_.onOpen();
  }
  // Every send succeeds and close is ignored, so the socket never sees a write error or a
  // disconnect from this connection.
  bool isOpen() const override { return true; }
  bool send(std::string) override { return true; }
  void close(int, std::string) override {}

 private:
  Handlers** slot_;
  Handlers handlers_;
};

// Wires a GatewaySocket to a DirectConnection and to a dispatcher whose four handlers only count
// payloads. Construction connects and feeds one op 10 frame. After that, deliver() pushes each
// text frame through the socket's decoding, its event subscription and the dispatch table.
struct Harness {
  ManualScheduler scheduler{0};
  // Filled in by DirectConnection::open. deliver() dereferences it, so the constructor calls
  // connect() before its first deliver().
  WebSocketConnection::Handlers* handlers = nullptr;
  GatewayDispatcher dispatcher;
  std::unique_ptr<GatewaySocket> socket;
  GatewaySocket::Subscription subscription;
  std::size_t dispatched = 0;

  Harness() {
    for (const auto* name : {"READY", "MESSAGE_CREATE", "PRESENCE_UPDATE", "TYPING_START"}) {
      // Counts only object payloads, so `dispatched` shows how many frames reached a handler with
      // parsed object data.
      dispatcher.setHandler(name, [this](const json::value& payload, DispatchContext&) {
        if (payload.is_object()) ++dispatched;
      });
    }
    GatewaySocket::Options options;
    options.gatewayUrl = "ws://127.0.0.1:1/gateway";
    options.token = "bench";
    socket = std::make_unique<GatewaySocket>(
        scheduler, [this] { return std::make_unique<DirectConnection>(&handlers); }, options,
        Logger("GatewayBench"));
    // Events of any other kind are ignored. Each dispatch gets a fresh, empty context, so no state
    // carries between frames through it.
    subscription = socket->subscribe([this](const GatewayEvent& event) {
      if (event.kind != GatewayEvent::Kind::Dispatch) return;
      DispatchContext context;
      dispatcher.dispatch(event.name, event.data(), context);
    });
    Logger("GatewayBench").setMinimumLevel(LogLevel::Silent);
    Logger("GatewayBench").setMinimumLevel(LogLevel::Silent);
    socket->connect();
    // Goes through the same deliver() as benchmark frames, so whatever it puts on the scheduler
    // has run before the constructor returns.
    deliver(R"({"op":10,"d":{"heartbeat_interval":0}})");
  }

  // Hands the frame to the socket's message handler, then runs the scheduler's due tasks. Work the
  // socket defers is therefore done before deliver returns and falls inside the timed step.
  void deliver(std::string_view frame) {
    handlers->onMessage(frame, false);
    scheduler.runDue();
  }
};

// Wraps data in an op 0 envelope with event name `t` and sequence `s`, serialised to the text a
// frame carries. The mix passes sequence 0 for every frame.
std::string dispatchFrame(std::string_view name, std::int64_t sequence, json::object data) {
  return json::serialize(
      json::object{{"op", 0}, {"t", name}, {"s", sequence}, {"d", std::move(data)}});
}

// Ids are a fixed 18-digit base plus i, so distinct i give distinct ids. The avatar is JSON null.
json::object user(int i) {
  return {{"id", std::to_string(100000000000000000 + i)},
          {"username", "user" + std::to_string(i)},
          {"discriminator", "0001"},
          {"global_name", "User " + std::to_string(i)},
          {"avatar", nullptr},
          {"flags", 0}};
}

// Builds 300 frames cycling on i % 3: MESSAGE_CREATE with 200 characters of content, then
// PRESENCE_UPDATE, then TYPING_START. Each kind is exactly 100 frames.
std::vector<std::string> frameMix() {
  std::vector<std::string> frames;
  for (int i = 0; i < 300; ++i) {
    const auto id = std::to_string(200000000000000000 + i);
    if (i % 3 == 0) {
      frames.push_back(dispatchFrame("MESSAGE_CREATE", 0,
                                     {{"id", id},
                                      {"channel_id", "300000000000000001"},
                                      {"guild_id", "400000000000000001"},
                                      {"author", user(i)},
                                      {"content", std::string(200, 'm')},
                                      {"timestamp", "2026-12-15T12:00:00.000000+00:00"},
                                      {"edited_timestamp", nullptr},
                                      {"mentions", json::array{}},
                                      {"attachments", json::array{}},
                                      {"embeds", json::array{}},
                                      {"nonce", id},
                                      {"type", 0},
                                      {"flags", 0}}));
    } else if (i % 3 == 1) {
      frames.push_back(dispatchFrame("PRESENCE_UPDATE", 0,
                                     {{"user", {{"id", id}}},
                                      {"guild_id", "400000000000000001"},
                                      {"status", "online"},
                                      {"afk", false},
                                      {"mobile", false},
                                      {"custom_status", nullptr}}));
    } else {
      frames.push_back(dispatchFrame(
          "TYPING_START", 0,
          {{"channel_id", "300000000000000001"}, {"user_id", id}, {"timestamp", 1765800000}}));
    }
  }
  return frames;
}

void BM_DecodeAndDispatchMix(benchmark::State& state) {
  Harness harness;
  // A READY with sequence 1 is delivered before the timed frames and counts toward `dispatched` as
  // well.
  harness.deliver(dispatchFrame("READY", 1, {{"session_id", "bench"}}));
  const auto frames = frameMix();
  std::size_t bytes = 0;
  std::size_t index = 0;
  for (auto _ : state) {
    // Cycles through the 300 frames. `bytes` sums the frame texts, so the reported rate is input
    // text per second.
    const auto& frame = frames[index++ % frames.size()];
    harness.deliver(frame);
    bytes += frame.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  // Includes the READY delivered before the loop. When every frame reaches a handler it is
  // iterations plus one.
  state.counters["dispatched"] = static_cast<double>(harness.dispatched);
}
BENCHMARK(BM_DecodeAndDispatchMix);

// Built once on first use and cached. It holds 200 guilds, each with 100 channels and 1200
// members: 20,000 channels and 240,000 member entries in one READY frame.
const std::string& largeReady() {
  static const std::string text = [] {
    json::array guilds;
    for (int g = 0; g < 200; ++g) {
      json::array channels;
      for (int c = 0; c < 100; ++c) {
        channels.push_back(json::object{{"id", std::to_string(500000000000000000 + g * 1000 + c)},
                                        {"name", "channel-" + std::to_string(c)},
                                        {"type", 0},
                                        {"position", c},
                                        {"topic", std::string(80, 't')},
                                        {"permission_overwrites", json::array{}}});
      }
      json::array members;
      for (int m = 0; m < 1200; ++m) {
        // User index g * 1200 + m is unique across guilds, running from 0 to 239,999.
        members.push_back(json::object{{"user", user(g * 1200 + m)},
                                       {"roles", json::array{"1", "2", "3"}},
                                       {"joined_at", "2026-01-01T00:00:00+00:00"}});
      }
      guilds.push_back(json::object{{"id", std::to_string(400000000000000000 + g)},
                                    {"name", "guild " + std::to_string(g)},
                                    {"channels", std::move(channels)},
                                    {"members", std::move(members)},
                                    {"roles", json::array{}}});
    }
    return dispatchFrame(
        "READY", 1, {{"session_id", "bench"}, {"user", user(0)}, {"guilds", std::move(guilds)}});
  }();
  return text;
}

// Each iteration builds a fresh harness, so the frame lands on a new connection. `peak` keeps the
// largest heap rise, over all iterations, above the bytes live just before delivery.
void BM_Ready50MB_SocketDecode(benchmark::State& state) {
  const auto& text = largeReady();
  std::size_t peak = 0;
  for (auto _ : state) {
    Harness harness;
    // Reading live bytes and resetting the peak after the harness exists keeps the harness's own
    // allocations out of the peak figure.
    const auto before = bench::liveHeapBytes();
    bench::resetHeapPeak();
    harness.deliver(text);
    peak = std::max(peak, bench::peakHeapBytes() - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["payload_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}
// Five fixed iterations, because each one handles the whole large READY text.
BENCHMARK(BM_Ready50MB_SocketDecode)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same text parsed straight into a json::value with the default allocator, with no socket,
// queue or dispatch around it.
void BM_Ready50MB_BoostJsonParseOnly(benchmark::State& state) {
  const auto& text = largeReady();
  std::size_t peak = 0;
  for (auto _ : state) {
    const auto before = bench::liveHeapBytes();
    bench::resetHeapPeak();
    auto value = json::parse(text);
    benchmark::DoNotOptimize(value);
    peak = std::max(peak, bench::peakHeapBytes() - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_Ready50MB_BoostJsonParseOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Ready50MB_BoostJsonParseArena(benchmark::State& state) {
  const auto& text = largeReady();
  std::size_t peak = 0;
  for (auto _ : state) {
    const auto before = bench::liveHeapBytes();
    bench::resetHeapPeak();
    // Allocations come from a monotonic resource shared with the value. It releases memory only
    // when destroyed together with the value at the end of the iteration.
    auto value = json::parse(text, json::make_shared_resource<json::monotonic_resource>());
    benchmark::DoNotOptimize(value);
    peak = std::max(peak, bench::peakHeapBytes() - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_Ready50MB_BoostJsonParseArena)->Unit(benchmark::kMillisecond)->Iterations(5);

// Concatenates all 300 frames into one text and compresses it once, at level 3, before the loop.
// Each iteration decodes that same compressed block.
void BM_ZstdFrameDecode(benchmark::State& state) {
  std::string text;
  for (const auto& frame : frameMix()) text += frame;
  std::string compressed(ZSTD_compressBound(text.size()), '\0');
  // The buffer starts at ZSTD_compressBound's worst case and is shrunk to the size ZSTD_compress
  // returns.
  compressed.resize(
      ZSTD_compress(compressed.data(), compressed.size(), text.data(), text.size(), 3));
  // One decoder is reused across iterations, so any stream state it keeps carries from one decode
  // to the next.
  GatewayFrameDecoder decoder("zstd-stream");
  for (auto _ : state) {
    auto decoded = decoder.decode(compressed, true);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // Uncompressed over compressed size; for example, 300 KB of frames compressing to 30 KB reports
  // 10.
  state.counters["ratio"] =
      static_cast<double>(text.size()) / static_cast<double>(compressed.size());
}
BENCHMARK(BM_ZstdFrameDecode);

}  // namespace
