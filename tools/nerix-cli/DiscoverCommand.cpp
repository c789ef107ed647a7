/*
 * Finds the instance at a host name or URL and prints its runtime configuration, with no sign-in
 * needed. It wires an event loop, an HTTP client and the runtime-config store with its
 * persistence, and restores what the store remembered. It then runs connectToEndpoint to
 * completion and prints the store's config as text or one JSON line.
 */
#include "DiscoverCommand.hpp"

#include <boost/json/serialize.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "ClientOrigin.hpp"
#include "lib/BuildConfig.hpp"
#include "lib/EventLoop.hpp"
#include "lib/HttpClient.hpp"
#include "lib/StorePersistence.hpp"
#include "stores/EndpointDiscovery.hpp"
#include "stores/RuntimeConfigStore.hpp"

namespace nerix::cli {
namespace {

void printText(const RuntimeConfig& config, std::ostream& out) {
  out << "Connected to " << EndpointDiscovery::instanceLabel(config.apiEndpoint) << '\n';
  // Each configuration field goes on its own line, strings printed bare and other values as JSON.
  for (const auto& name : RuntimeConfig::fieldNames()) {
    const auto value = config.fieldToJson(name);
    out << "  " << name << ": "
        << (value.is_string() ? std::string(value.get_string()) : boost::json::serialize(value))
        << '\n';
  }
}

}  // namespace

int runDiscoverCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                       std::ostream& out, std::ostream& errors) {
  if (arguments.size() != 1) {
    errors << "nerix-cli: discover needs exactly one endpoint\n";
    return 2;
  }
  EventLoop loop;
  HttpTransport transport(loop.context(), {});
  HttpClient http(loop.scheduler(), transport);
  StorePersistence persistence(*storage.appStorage);
  const auto& build = BuildConfig::current();
  RuntimeConfigStore store(http, persistence,
                           {build.bootstrapApiEndpoint, CLIENT_ORIGIN, build.relayDirectoryUrl});
  store.restore();

  std::optional<std::string> failure;
  try {
    // The error is caught rather than returned from the handler, so the drain below also runs when
    // discovery fails.
    loop.run(store.connectToEndpoint(arguments.front()));
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // What the discovery leaves behind (a cancelled timeout, a closing connection) ends before the
  // objects it uses go.
  loop.drain(std::chrono::milliseconds(300));
  if (failure) {
    errors << "nerix-cli: " << *failure << '\n';
    return 1;
  }
  if (json) {
    out << boost::json::serialize(store.config().toJson()) << '\n';
  } else {
    printText(store.config(), out);
  }
  return 0;
}

}  // namespace nerix::cli
