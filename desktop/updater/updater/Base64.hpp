#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nerix::updater {

// Standard base64 (RFC 4648, with "=" padding). Decoding refuses any other character, a wrong
// length or bits left over, so a damaged key or signature is caught before it is used.
std::optional<std::string> decodeBase64(std::string_view text);
std::string encodeBase64(std::string_view bytes);

}  // namespace nerix::updater
