#pragma once

#include <string>
#include <string_view>

namespace nerix::instance {

// One complete Zstandard frame holding `text`, for sockets opened with compress=zstd-stream.
// Each frame stands alone: no state is carried from one to the next.
[[nodiscard]] std::string zstdFrame(std::string_view text);

}  // namespace nerix::instance
