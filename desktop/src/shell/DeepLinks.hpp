#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nerix::desktop {

// The payload of "deep-link://new-url": the JSON text of an array of absolute addresses. Returns
// their normalised text forms in order, or nullopt when the text is not JSON, not an array, or an
// element is not a valid absolute address.
std::optional<std::vector<std::string>> parseDeepLinkPayload(std::string_view payload);

// The normalised text form of an absolute address (lower-case scheme and host, resolved dot
// segments, "/" as the path of a hierarchical address with a host); nullopt when invalid.
std::optional<std::string> normalizeUrl(std::string_view text);

// The arguments of a launch that are links of one of `schemes` (the others are ignored).
std::vector<std::string> linksInArguments(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& schemes);

}  // namespace nerix::desktop
