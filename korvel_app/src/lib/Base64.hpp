#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nerix {

// Standard Base64 with padding.
std::string base64Encode(std::string_view bytes);
// Nullopt for text that is not padded Base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace nerix
