#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace nerix::instance {

// Width and height of a PNG, GIF or JPEG image from its bytes; nullopt for anything else.
[[nodiscard]] std::optional<std::pair<int, int>> imageSize(std::string_view bytes);

}  // namespace nerix::instance
