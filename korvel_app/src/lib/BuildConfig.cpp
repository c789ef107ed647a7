/*
 * Turns named build values into a BuildConfig, keeping each default when a value is missing, empty
 * or fails its check; current() does this once for the values compiled in.
 */
#include "lib/BuildConfig.hpp"

#include <charconv>

#include "snowflake/SnowflakeGenerator.hpp"

namespace nerix {
namespace {

std::optional<std::int64_t> parseInteger(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a decimal number: "12" passes, while "12a", " 12" and "" give nullopt.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

const std::string* find(const std::map<std::string, std::string>& values, const char* name) {
  const auto it = values.find(name);
  // An empty value counts as absent.
  return it == values.end() || it->second.empty() ? nullptr : &it->second;
}

}  // namespace

BuildConfig BuildConfig::fromValues(const std::map<std::string, std::string>& values,
                                    std::int64_t nowSeconds) {
  BuildConfig config;
  config.buildTimestamp = nowSeconds;
  if (const auto* sha = find(values, "PUBLIC_BUILD_SHA")) config.buildSha = *sha;
  // An unparsable number becomes 0, while an unparsable timestamp falls back to `nowSeconds`.
  if (const auto* number = find(values, "PUBLIC_BUILD_NUMBER")) {
    config.buildNumber = parseInteger(*number).value_or(0);
  }
  if (const auto* timestamp = find(values, "PUBLIC_BUILD_TIMESTAMP")) {
    config.buildTimestamp = parseInteger(*timestamp).value_or(nowSeconds);
  }
  if (const auto* channel = find(values, "PUBLIC_RELEASE_CHANNEL");
      channel && (*channel == "stable" || *channel == "canary" || *channel == "nightly")) {
    config.releaseChannel = *channel;
  }
  if (const auto* api = find(values, "PUBLIC_BOOTSTRAP_API_ENDPOINT")) {
    config.bootstrapApiEndpoint = *api;
  }
  // The public endpoint starts as whichever API endpoint was chosen, so setting only
  // PUBLIC_BOOTSTRAP_API_ENDPOINT to "/v2" makes both "/v2".
  config.bootstrapApiPublicEndpoint = config.bootstrapApiEndpoint;
  if (const auto* publicApi = find(values, "PUBLIC_BOOTSTRAP_API_PUBLIC_ENDPOINT")) {
    config.bootstrapApiPublicEndpoint = *publicApi;
  }
  if (const auto* relay = find(values, "PUBLIC_RELAY_DIRECTORY_URL")) {
    config.relayDirectoryUrl = *relay;
  }
  return config;
}

const BuildConfig& BuildConfig::current() {
  // Built on the first call and kept; with no timestamp among these values, the build time is the
  // time of that first call, and the build number stays 0.
  static const BuildConfig config = fromValues(
      {
#ifdef NERIX_BUILD_SHA
          {"PUBLIC_BUILD_SHA", NERIX_BUILD_SHA},
#endif
#ifdef NERIX_RELEASE_CHANNEL
          {"PUBLIC_RELEASE_CHANNEL", NERIX_RELEASE_CHANNEL},
#endif
#ifdef NERIX_BOOTSTRAP_API_ENDPOINT
          {"PUBLIC_BOOTSTRAP_API_ENDPOINT", NERIX_BOOTSTRAP_API_ENDPOINT},
#endif
      },
      systemNowMs() / 1000);
  return config;
}

}  // namespace nerix
