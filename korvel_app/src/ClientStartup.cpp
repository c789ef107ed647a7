/*
 * Runs the start-up in a fixed order and maps the first failure to an outcome: a runtime
 * configuration error gives ConnectionProblem, a failing added step gives Failed, and a geo lookup
 * error is logged and passed over.
 */
#include "ClientStartup.hpp"

namespace nerix {

ClientStartup::ClientStartup(RuntimeConfigStore& runtimeConfig, GeoIPStore& geo, Options options,
                             Logger logger)
    : runtimeConfig_(runtimeConfig),
      geo_(geo),
      options_(std::move(options)),
      logger_(std::move(logger)) {}

void ClientStartup::addStep(std::string name, Step step) {
  steps_.emplace_back(std::move(name), std::move(step));
}

boost::asio::awaitable<ClientStartup::Outcome> ClientStartup::run() {
  // Initialization is started only from the Initializing state; otherwise only waitForInit is
  // awaited.
  if (runtimeConfig_.state() == RuntimeConfigStore::State::Initializing) {
    co_await runtimeConfig_.initialize();
  }
  std::exception_ptr failure;
  try {
    co_await runtimeConfig_.waitForInit();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger_.error("Failed to initialize runtime config:", failure);
    co_return Outcome::ConnectionProblem;
  }

  // Only NerixError is swallowed here; any other exception leaves run() to its caller.
  if (!runtimeConfig_.isSelfHosted(options_.selfHostedOverride) && options_.geoEndpoint) {
    try {
      co_await geo_.fetchGeoData(*options_.geoEndpoint);
    } catch (const NerixError& error) {
      logger_.warn("Failed to fetch GeoIP data (continuing anyway):", error);
    }
  }

  // Steps run one at a time in the order they were added, and the first one that throws stops the
  // rest.
  for (const auto& [name, step] : steps_) {
    try {
      co_await step();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      logger_.error("Failed to bootstrap app:", failure);
      co_return Outcome::Failed;
    }
  }
  co_return Outcome::Ready;
}

}  // namespace nerix
