// REST requests against a local nerix-instance over loopback: one after another on a kept-alive
// connection, and several at once.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "lib/AsioScheduler.hpp"
#include "lib/HttpClient.hpp"
#include "support/InstanceProcess.hpp"

namespace {

using namespace nerix;

// One io_context drives the scheduler, the transport and the HTTP client. Members are built in
// declaration order, so each exists before the member that refers to it.
struct Client {
  boost::asio::io_context context;
  AsioScheduler scheduler{context};
  HttpTransport transport{context, {}};
  HttpClient http{scheduler, transport};

  explicit Client(const std::string& origin) {
    // Every path is resolved under origin + "/api". The token provider always returns the test
    // account's token.
    http.setBaseUrl(origin + "/api", 1);
    http.setAuthTokenProvider([] { return std::optional<std::string>(testing::ADA_TOKEN); });
  }

  // Sends `count` requests with at most `concurrency` in flight; returns the failures.
  int run(int count, int concurrency) {
    int started = 0;
    int failures = 0;
    // Workers share `started`: each one claims a request before awaiting it, so exactly `count`
    // requests go out whatever the concurrency. All workers run on the thread calling run(), so
    // the counters need no lock.
    auto worker = [&]() -> boost::asio::awaitable<void> {
      while (started < count) {
        ++started;
        try {
          const auto response = co_await http.get("/users/@me");
          if (!response.ok()) ++failures;
        } catch (...) {
          ++failures;
        }
      }
    };
    for (int i = 0; i < concurrency; ++i) boost::asio::co_spawn(context, worker(), boost::asio::detached);
    // After the previous batch, run() returned with the context stopped, and restart() is needed
    // before it runs again. The workers spawned above start only inside run().
    context.restart();
    context.run();
    return failures;
  }
};

void BM_SequentialRequestsOneConnection(benchmark::State& state) {
  const testing::InstanceProcess instance;
  Client client(instance.origin());
  const int batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (client.run(batch, 1) != 0) state.SkipWithError("a request failed");
  }
  const auto connections = client.transport.connectionsOpened();
  state.counters["connections"] = static_cast<double>(connections);
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
  // A count other than one means sequential requests did not all reuse one kept-alive connection,
  // and the benchmark is marked failed.
  if (connections != 1) state.SkipWithError("sequential requests needed more than one connection");
}
BENCHMARK(BM_SequentialRequestsOneConnection)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConcurrentRequests(benchmark::State& state) {
  const testing::InstanceProcess instance;
  Client client(instance.origin());
  const int concurrency = static_cast<int>(state.range(0));
  constexpr int batch = 1000;
  for (auto _ : state) {
    if (client.run(batch, concurrency) != 0) state.SkipWithError("a request failed");
  }
  state.counters["connections"] = static_cast<double>(client.transport.connectionsOpened());
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
}
// Runs 4 or 8 workers over the same 1000 requests. `connections` reports how many connections the
// transport opened to serve them.
BENCHMARK(BM_ConcurrentRequests)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
