#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/HttpClient.hpp"

namespace nerix {

// Where the user appears to be, looked up once at start-up on instances that are not
// self-hosted. Age-restricted and age-blocked regions come with the answer.
class GeoIPStore {
 public:
  static constexpr std::int64_t TIMEOUT_MS = 5000;

  struct Region {
    std::string countryCode;
    std::optional<std::string> regionCode;  // nullopt: the whole country
  };

  explicit GeoIPStore(HttpClient& http) : http_(http) {}

  // One GET of `endpoint`. On failure every field is cleared, `error` holds the message and the
  // error is thrown on.
  boost::asio::awaitable<void> fetchGeoData(std::string endpoint);
  bool isBlocked() const;

  std::optional<std::string> countryCode;
  std::optional<std::string> regionCode;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::vector<Region> ageRestrictedGeos;
  std::vector<Region> ageBlockedGeos;
  bool loaded = false;
  std::optional<std::string> error;

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  void clear();

  HttpClient& http_;
  ChangeNotifier changes_;
};

}  // namespace nerix
