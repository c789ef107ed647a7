/*
 * Fetches a geo lookup over HTTP and fills the store's public fields from the JSON answer.
 * Subscribers are told after every attempt, whether it succeeds or fails. readRegions turns one
 * named array into Region values, and fetchGeoData reads both region lists into locals before
 * assigning any field. isBlocked then matches the fetched country and region against the blocked
 * list.
 */
#include "stores/GeoIPStore.hpp"

#include "lib/JsonReader.hpp"

namespace nerix {
namespace {

std::vector<GeoIPStore::Region> readRegions(const JsonReader& reader, std::string_view key) {
  std::vector<GeoIPStore::Region> regions;
  const auto list = reader.array(key);
  // When the reader reports no array under the key, the result is an empty list rather than an
  // error.
  if (!list.hasValue()) return regions;
  for (const auto& entry : *list.value()) {
    const auto region = JsonReader::of(entry, "geo region");
    // Each entry must carry a country code, while its region code may be absent.
    regions.push_back(
        {region.requireString("countryCode"), region.string("regionCode").optional()});
  }
  return regions;
}

}  // namespace

void GeoIPStore::clear() {
  countryCode.reset();
  regionCode.reset();
  latitude.reset();
  longitude.reset();
  ageRestrictedGeos.clear();
  ageBlockedGeos.clear();
}

boost::asio::awaitable<void> GeoIPStore::fetchGeoData(std::string endpoint) {
  // The failure is kept so that `loaded` is set and subscribers are notified before the error is
  // thrown on; rethrowing inside the catch would skip both steps.
  std::exception_ptr failure;
  try {
    HttpRequestOptions request;
    request.url = std::move(endpoint);
    request.skipAuth = true;
    request.timeout = TIMEOUT_MS;
    // The status is checked by the next lines rather than by the client.
    request.rejectWithError = false;
    // The body is capped at 1 << 20 = 1048576 bytes.
    request.maxResponseBytes = 1 << 20;
    const auto response = co_await http_.request(std::move(request));
    if (!response.ok()) throw NetworkError("Failed to fetch geo data: " + response.statusText);
    const auto reader = JsonReader::of(response.json, "geo data");
    auto restricted = readRegions(reader, "ageRestrictedGeos");
    auto blocked = readRegions(reader, "ageBlockedGeos");
    countryCode = reader.string("countryCode").optional();
    regionCode = reader.string("regionCode").optional();
    latitude = reader.number("latitude").optional();
    longitude = reader.number("longitude").optional();
    ageRestrictedGeos = std::move(restricted);
    ageBlockedGeos = std::move(blocked);
    error.reset();
  } catch (const NerixError& e) {
    failure = std::current_exception();
    clear();
    error = e.what();
  }
  loaded = true;
  changes_.notifyChanged();
  if (failure) std::rethrow_exception(failure);
}

bool GeoIPStore::isBlocked() const {
  // Without a known country nothing counts as blocked.
  if (!countryCode) return false;
  for (const auto& region : ageBlockedGeos) {
    // With a blocked entry {"US", nullopt}, any US region matches; with {"US", "TX"}, only
    // regionCode "TX" matches, and a store whose regionCode is nullopt does not match it.
    if (region.countryCode == *countryCode &&
        (!region.regionCode || region.regionCode == regionCode)) {
      return true;
    }
  }
  return false;
}

}  // namespace nerix
