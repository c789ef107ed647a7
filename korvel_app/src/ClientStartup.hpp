#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/Logger.hpp"
#include "stores/GeoIPStore.hpp"
#include "stores/RuntimeConfigStore.hpp"

namespace nerix {

// The client core's start-up, step after step: the instance's runtime configuration, the geo
// lookup on instances that are not self-hosted, then the steps later parts of the client add
// (accounts, the REST client's token provider, sudo handling, the views).
class ClientStartup {
 public:
  enum class Outcome {
    Ready,
    ConnectionProblem,  // the instance could not be discovered: show the connection screen
    Failed,             // a later step failed: show the error screen
  };

  // The screen shown when the instance can't be reached.
  static constexpr std::string_view CONNECTION_PROBLEM_TITLE = "Connection issue";
  static constexpr std::string_view CONNECTION_PROBLEM_TEXT =
      "Unable to connect to Nerix. This may be a temporary network issue or the server may be "
      "under maintenance.";
  static constexpr std::string_view CONNECTION_PROBLEM_BUTTON = "Try again";
  // Shown when even the error screen can't be.
  static constexpr std::string_view FALLBACK_TEXT =
      "Something went wrong and the app couldn't load. Please try refreshing the page.";

  struct Options {
    // The geo lookup endpoint; no lookup when absent.
    std::optional<std::string> geoEndpoint;
    // The developer option that treats every instance as self-hosted.
    std::optional<bool> selfHostedOverride;
  };

  using Step = std::function<boost::asio::awaitable<void>()>;

  ClientStartup(RuntimeConfigStore& runtimeConfig, GeoIPStore& geo, Options options,
                Logger logger = Logger("ClientStartup"));

  // Appends a step that runs after the built-in ones, in the order added.
  void addStep(std::string name, Step step);

  boost::asio::awaitable<Outcome> run();

 private:
  RuntimeConfigStore& runtimeConfig_;
  GeoIPStore& geo_;
  Options options_;
  Logger logger_;
  std::vector<std::pair<std::string, Step>> steps_;
};

}  // namespace nerix
