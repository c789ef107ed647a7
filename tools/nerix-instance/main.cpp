// nerix-instance: a local Nerix instance for development, demos and tests.

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "CommandLine.hpp"
#include "FaultTable.hpp"
#include "HttpServer.hpp"
#include "Instance.hpp"
#include "JsonFile.hpp"
#include "SeedLoader.hpp"

// Runs the local instance: parses arguments, loads the seed model, opens the HTTP(S) server,
// builds the Instance with the server's real origin, applies an optional fault file, then runs a
// one-second tick loop on the same io_context until SIGINT or SIGTERM. It exits 0 after help or a
// signal stop, 2 on a command-line error (printing usage) and 1 on any other exception.
int main(int argc, char** argv) {
  using namespace nerix::instance;
  // A peer that goes away mid-write must not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                              NERIX_INSTANCE_DEFAULT_SEED);
    if (line.help) {
      std::cout << kUsage << '\n';
      return 0;
    }
    InstanceModel model = loadSeedFile(line.seed);
    boost::asio::io_context io;
    HttpServer server(io, line.port, line.tls);
    // Uses the port the server reports, not the requested one.
    const std::string origin =
        std::string(line.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(server.port());
    Instance instance(std::move(model), origin, line.tls.has_value(), line.updates);
    if (line.faults) {
      try {
        instance.faults().add(readJsonFile(*line.faults));
      } catch (const InvalidFaultError& invalid) {
        // Prefixes the fault file's path so the message names the bad file; the outer handler then
        // exits 1.
        throw std::runtime_error(line.faults->string() + ": " + invalid.what());
      }
    }
    server.start(instance);
    boost::asio::steady_timer ticker(io);
    // Each completed wait ticks once and re-arms the timer; any wait error ends the chain.
    std::function<void()> tickEverySecond = [&] {
      ticker.expires_after(std::chrono::seconds(1));
      ticker.async_wait([&](const boost::system::error_code& error) {
        if (error) return;
        instance.tick();
        tickEverySecond();
      });
    };
    tickEverySecond();
    boost::asio::signal_set stop(io, SIGINT, SIGTERM);
    // Stopping io makes io.run() return, so main exits 0.
    stop.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
    // Exactly one line, flushed, so that whoever started us can read the address.
    std::cout << "nerix-instance listening on " << origin << std::endl;
    io.run();
    return 0;
  } catch (const CommandLineError& error) {
    std::cerr << "nerix-instance: " << error.what() << '\n' << kUsage << '\n';
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "nerix-instance: " << error.what() << '\n';
    return 1;
  }
}
