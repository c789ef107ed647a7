#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nerix {

class Router;

// Navigation helpers over the router.
namespace RouterUtils {

// Pushes a history entry for `path` when it differs from the current address; logs
// "transitionTo" with the path. Throws what `Router::navigate` throws.
void transitionTo(Router& router, std::string_view path);
// The same as a replace of the current entry; logs "replaceWith".
void replaceWith(Router& router, std::string_view path);

// The client path (path, query and hash) a link leads to when it is one of the client's own:
// a link of the "nerix" scheme ("nerix://channels/1/2" and "nerix:/channels/1/2" both give
// "/channels/1/2"), or an http(s) link whose origin is one of `ownOrigins` (scheme, host and
// port; given as "https://host[:port]" with or without a path). Nullopt for every other link,
// which leaves the client.
std::optional<std::string> clientPathOfLink(std::string_view url,
                                            const std::vector<std::string>& ownOrigins);

}  // namespace RouterUtils
}  // namespace nerix
