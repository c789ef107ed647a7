#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>

namespace nerix {

// One of the user's active sessions, on any device, as the service lists it.
struct AuthSession {
  struct Location {
    std::optional<std::string> city;
    std::optional<std::string> region;
    std::optional<std::string> country;
    bool operator==(const Location&) const = default;
  };
  struct ClientInfo {
    std::optional<std::string> os;
    std::optional<std::string> platform;
    std::optional<Location> location;
    bool operator==(const ClientInfo&) const = default;
  };

  std::string idHash;
  std::optional<std::string> approxLastUsedAt;  // ISO time
  std::optional<ClientInfo> clientInfo;
  bool current = false;

  bool operator==(const AuthSession&) const = default;

  // "Unknown" when the service did not say.
  std::string operatingSystem() const;
  std::string platform() const;
  // City, region and country joined by ", ", empty parts skipped; nullopt when all are empty.
  std::optional<std::string> locationText() const;

  // From the service's `id_hash`, `approx_last_used_at`, `client_info` and `current`. Throws
  // JsonTypeError when `id_hash` is missing or a member has the wrong type.
  static AuthSession fromJson(const boost::json::value& value);
};

}  // namespace nerix
