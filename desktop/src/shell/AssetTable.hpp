#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nerix::desktop {

// One file of a table the build compiled in: its request path and its brotli-compressed bytes.
struct AssetRecord {
  std::string_view path;
  const unsigned char* data;
  std::size_t size;
  std::size_t uncompressedSize;
};

// A generated table with its perfect-hash layout.
struct AssetTableData {
  std::span<const AssetRecord> entries;
  std::span<const std::uint32_t> seeds;
  std::span<const std::int32_t> slots;
  // "'sha256-…'" of each inline script of "/index.html".
  std::span<const std::string_view> scriptHashes;
};

// Read-only files compiled into the program, looked up by exact, case-sensitive request path in
// constant time.
class AssetTable {
 public:
  explicit AssetTable(const AssetTableData& data) : data_(data) {}

  // The client's views, served on the shell's local origin.
  static const AssetTable& client();
  // The shell's own icon set ("/32x32.png", "/128x128.png", …).
  static const AssetTable& icons();

  const AssetRecord* locate(std::string_view path) const;
  // The decompressed bytes, or nullopt when no entry has exactly this path.
  std::optional<std::string> find(std::string_view path) const;
  std::size_t size() const { return data_.entries.size(); }
  std::span<const AssetRecord> entries() const { return data_.entries; }
  std::span<const std::string_view> scriptHashes() const { return data_.scriptHashes; }

 private:
  AssetTableData data_;
};

}  // namespace nerix::desktop
