#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace nerix {

// What the client is told when it is built. Every value is checked; a missing or invalid one
// takes its default.
struct BuildConfig {
  std::string buildSha = "dev";
  std::int64_t buildNumber = 0;
  std::int64_t buildTimestamp = 0;         // Unix seconds
  std::string releaseChannel = "nightly";  // "stable", "canary" or "nightly"
  std::string bootstrapApiEndpoint = "/api";
  std::string bootstrapApiPublicEndpoint = "/api";
  std::optional<std::string> relayDirectoryUrl;

  // Builds the configuration from named values (PUBLIC_BUILD_SHA, PUBLIC_BUILD_NUMBER, …).
  // `nowSeconds` is the build time when none is given.
  static BuildConfig fromValues(const std::map<std::string, std::string>& values,
                                std::int64_t nowSeconds);
  // The configuration compiled into this program.
  static const BuildConfig& current();
};

}  // namespace nerix
