/*
 * Compresses one frame text into a standalone Zstandard frame, and throws std::runtime_error when
 * the library reports an error.
 */
#include "GatewayCompression.hpp"

#include <zstd.h>

#include <stdexcept>

namespace nerix::instance {

std::string zstdFrame(std::string_view text) {
  constexpr int kLevel = 3;
  std::string frame(ZSTD_compressBound(text.size()), '\0');
  const std::size_t size =
      ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), kLevel);
  if (ZSTD_isError(size) != 0) {
    throw std::runtime_error(std::string("zstd compression failed: ") + ZSTD_getErrorName(size));
  }
  // The buffer was sized to the worst-case bound, so it is cut back to the bytes the compressor
  // actually wrote.
  frame.resize(size);
  return frame;
}

}  // namespace nerix::instance
