/*
 * Inspects files offered as attachments. Media types and extensions are lower-cased and matched
 * against fixed lists to decide inline display, default type and icon. Image dimensions are read
 * straight from the first bytes of PNG, GIF, JPEG and WebP files without decoding them. Every
 * dimension passes through sized(), and multi-byte fields are assembled by the two endian helpers.
 */
#include "lib/AttachmentFileInfo.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

namespace nerix::AttachmentFileInfo {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool oneOf(std::string_view value, std::initializer_list<std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), value) != choices.end();
}

// Reads `count` bytes most significant first: {0x01, 0x02} gives 258, while littleEndian below
// reads the same bytes as 513.
std::uint32_t bigEndian(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

std::uint32_t littleEndian(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

std::optional<PixelSize> sized(std::uint32_t width, std::uint32_t height) {
  // Sizes no real image has are a damaged header.
  constexpr std::uint32_t LIMIT = 1u << 20;
  // The limit is 1,048,576 pixels per side; past it, or at zero, the result is nullopt.
  if (width == 0 || height == 0 || width > LIMIT || height > LIMIT) return std::nullopt;
  return PixelSize{static_cast<int>(width), static_cast<int>(height)};
}

// The frame header of a JPEG: markers are walked by their lengths until a start-of-frame.
std::optional<PixelSize> jpegSize(std::ifstream& in) {
  // Starts after the two-byte start marker that readImageSize already matched; giving up after
  // 4096 markers bounds the walk on a corrupt file.
  in.seekg(2);
  for (int markers = 0; markers < 4096; ++markers) {
    unsigned char head[4];
    if (!in.read(reinterpret_cast<char*>(head), 2)) return std::nullopt;
    if (head[0] != 0xFF) return std::nullopt;
    const unsigned char marker = head[1];
    // A repeated 0xFF is fill: step back one byte so it is read again as the first byte of the
    // next marker.
    if (marker == 0xFF) {
      in.seekg(-1, std::ios::cur);
      continue;
    }
    // These markers carry no length field, so only their two bytes are skipped.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (!in.read(reinterpret_cast<char*>(head + 2), 2)) return std::nullopt;
    const auto length = bigEndian(head + 2, 2);
    if (length < 2) return std::nullopt;
    // Codes 0xC4, 0xC8 and 0xCC in this range are not frame headers here and are skipped by their
    // length.
    const bool startOfFrame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (startOfFrame) {
      unsigned char frame[5];
      if (!in.read(reinterpret_cast<char*>(frame), 5)) return std::nullopt;
      // After the length come one byte, then height and width, two bytes each, big-endian.
      return sized(bigEndian(frame + 3, 2), bigEndian(frame + 1, 2));
    }
    in.seekg(static_cast<std::streamoff>(length) - 2, std::ios::cur);
  }
  return std::nullopt;
}

}  // namespace

std::string baseType(std::string_view type) {
  // Drops parameters and surrounding space: " Image/PNG ; charset=x" becomes "image/png".
  type = type.substr(0, type.find(';'));
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.front()))) {
    type.remove_prefix(1);
  }
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) {
    type.remove_suffix(1);
  }
  return lower(type);
}

std::string extension(std::string_view name) {
  // Only the last dot counts: "a.tar.GZ" gives "gz", and "README" gives an empty string.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return lower(name.substr(dot + 1));
}

bool isEmbeddableImage(std::string_view type, std::string_view name) {
  const auto base = baseType(type);
  const auto ext = extension(name);
  // The SVG test runs first, so a file that is SVG by either its type or its extension is refused
  // even when the other names a listed format.
  if (base == "image/svg+xml" || base == "image/svg" || ext == "svg") return false;
  return oneOf(base, {"image/jpeg", "image/png", "image/gif", "image/webp", "image/avif"}) ||
         oneOf(ext, {"jpg", "jpeg", "png", "gif", "webp", "avif"});
}

std::optional<PixelSize> readImageSize(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::array<unsigned char, 32> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  const auto got = static_cast<std::size_t>(in.gcount());
  // A file shorter than 32 bytes leaves the stream in a fail state; clearing it lets jpegSize
  // still seek and read.
  in.clear();
  const auto* h = head.data();
  static constexpr unsigned char PNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // PNG needs 24 bytes: the signature, then the IHDR chunk whose width and height sit at offsets
  // 16 and 20.
  if (got >= 24 && std::equal(std::begin(PNG), std::end(PNG), h) &&
      std::equal(h + 12, h + 16, "IHDR")) {
    return sized(bigEndian(h + 16, 4), bigEndian(h + 20, 4));
  }
  if (got >= 10 && (std::equal(h, h + 6, "GIF87a") || std::equal(h, h + 6, "GIF89a"))) {
    return sized(littleEndian(h + 6, 2), littleEndian(h + 8, 2));
  }
  if (got >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return jpegSize(in);
  // Each WebP form stores its size differently: 14-bit fields at 26 and 28, width-1 and height-1
  // packed in 14 bits each from offset 21, or 24-bit width-1 and height-1 at 24 and 27.
  if (got >= 30 && std::equal(h, h + 4, "RIFF") && std::equal(h + 8, h + 12, "WEBP")) {
    if (std::equal(h + 12, h + 16, "VP8 ")) {
      return sized(littleEndian(h + 26, 2) & 0x3FFF, littleEndian(h + 28, 2) & 0x3FFF);
    }
    if (std::equal(h + 12, h + 16, "VP8L")) {
      const auto bits = littleEndian(h + 21, 4);
      return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (std::equal(h + 12, h + 16, "VP8X")) {
      return sized(littleEndian(h + 24, 3) + 1, littleEndian(h + 27, 3) + 1);
    }
  }
  return std::nullopt;
}

std::string typeForName(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> TYPES[] = {
      {"png", "image/png"},         {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},     {"avif", "image/avif"},
      {"svg", "image/svg+xml"},     {"mp4", "video/mp4"},       {"webm", "video/webm"},
      {"mov", "video/quicktime"},   {"mp3", "audio/mpeg"},      {"ogg", "audio/ogg"},
      {"opus", "audio/ogg"},        {"wav", "audio/wav"},       {"flac", "audio/flac"},
      {"pdf", "application/pdf"},   {"txt", "text/plain"},      {"md", "text/markdown"},
      {"json", "application/json"}, {"zip", "application/zip"},
  };
  const auto ext = extension(name);
  for (const auto& [known, type] : TYPES) {
    if (ext == known) return std::string(type);
  }
  return "application/octet-stream";
}

std::string_view iconKind(std::string_view type, std::string_view name) {
  const auto base = baseType(type);
  const auto ext = extension(name);
  // Checks run in order, so an audio media type wins over any extension, and a PDF is recognized
  // by either its type or its extension.
  if (base.starts_with("audio/")) return "audio";
  if (base == "application/pdf" || ext == "pdf") return "pdf";
  if (oneOf(ext, {"txt", "md", "markdown", "rtf"})) return "text";
  if (oneOf(ext, {"zip", "rar", "7z", "tar", "gz"})) return "archive";
  if (oneOf(ext,
            {"c",  "cc", "cpp", "h",    "hpp", "js",   "ts",  "tsx",  "py",  "rs",   "go", "java",
             "kt", "rb", "sh",  "json", "css", "html", "xml", "yaml", "yml", "toml", "sql"})) {
    return "code";
  }
  return "file";
}

std::string formatFileSize(std::uint64_t bytes) {
  if (bytes == 0) return "0 B";
  static constexpr const char* UNITS[] = {"B", "KB", "MB", "GB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Divides by 1024 at most three times: 1536 gives "1.5 KB", and since GB is the largest unit, 5
  // TiB reads "5120.0 GB".
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.1f %s", value, UNITS[unit]);
  return buffer;
}

}  // namespace nerix::AttachmentFileInfo
