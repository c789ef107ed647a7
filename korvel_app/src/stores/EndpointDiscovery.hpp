#pragma once

#include <string>
#include <string_view>

// Turning what a user typed into an API endpoint, and an API endpoint into the address of the
// instance's discovery document.
namespace nerix::EndpointDiscovery {

inline constexpr std::string_view DISCOVERY_PATH = "/.well-known/korvel";

// Trims; resolves a path against `clientOrigin`; adds "https://" when no scheme is given; an
// empty path becomes "/api"; trailing slashes go. Throws NerixError "API endpoint is required"
// for blank input.
std::string normalizeEndpoint(std::string_view input, std::string_view clientOrigin);

// The same origin with the path "/.well-known/korvel" (query and fragment kept).
std::string discoveryUrl(std::string_view endpoint);

// "host" plus the path, the path left out when it is "/api"; unparsable text as it is.
std::string instanceLabel(std::string_view apiEndpoint);

}  // namespace nerix::EndpointDiscovery
