/*
 * Looks up compiled-in files through a perfect hash and brotli-decompresses the found entry anew
 * on each request.
 */
#include "shell/AssetTable.hpp"

#include <brotli/decode.h>

#include <stdexcept>

#include "shell/PerfectHash.hpp"

namespace nerix::desktop {

const AssetRecord* AssetTable::locate(std::string_view path) const {
  const auto index = perfectHashSlot(path, data_.seeds, data_.slots);
  if (!index || *index >= data_.entries.size()) return nullptr;
  const auto& entry = data_.entries[*index];
  // The hash gives some slot for any string, including paths not in the table, so the stored path
  // must still match exactly.
  return entry.path == path ? &entry : nullptr;
}

std::optional<std::string> AssetTable::find(std::string_view path) const {
  const auto* entry = locate(path);
  if (!entry) return std::nullopt;
  // The buffer is sized to the recorded length; a decode that fails or fills a different number of
  // bytes counts as corrupt.
  std::string bytes(entry->uncompressedSize, '\0');
  std::size_t decoded = bytes.size();
  if (BrotliDecoderDecompress(entry->size, entry->data, &decoded,
                              reinterpret_cast<std::uint8_t*>(bytes.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != bytes.size()) {
    throw std::runtime_error("corrupt embedded file " + std::string(path));
  }
  return bytes;
}

}  // namespace nerix::desktop
