/*
 * Reads an image's width and height straight from its header bytes for PNG, GIF and JPEG, using
 * small big- and little-endian readers and a check that rejects sizes of zero or above 65535.
 */
#include "ImageSize.hpp"

#include <cstdint>

namespace nerix::instance {
namespace {

unsigned byteAt(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

unsigned be16(std::string_view b, std::size_t at) {
  return byteAt(b, at) << 8 | byteAt(b, at + 1);
}
unsigned le16(std::string_view b, std::size_t at) {
  return byteAt(b, at + 1) << 8 | byteAt(b, at);
}
std::uint32_t be32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(be16(b, at)) << 16 | be16(b, at + 2);
}

std::optional<std::pair<int, int>> checked(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > 65535 || height > 65535) return std::nullopt;
  return std::pair{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace

std::optional<std::pair<int, int>> imageSize(std::string_view bytes) {
  if (bytes.size() >= 24 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n" &&
      bytes.substr(12, 4) == "IHDR") {
    // PNG stores width and then height as big-endian 32-bit values at offsets 16 and 20, right
    // after the IHDR chunk type.
    return checked(be32(bytes, 16), be32(bytes, 20));
  }
  if (bytes.size() >= 10 && (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")) {
    return checked(le16(bytes, 6), le16(bytes, 8));
  }
  if (bytes.size() >= 4 && byteAt(bytes, 0) == 0xFF && byteAt(bytes, 1) == 0xD8) {
    // Segments follow one another by their lengths until a frame header names the size.
    std::size_t at = 2;
    while (at + 9 < bytes.size()) {
      if (byteAt(bytes, at) != 0xFF) return std::nullopt;
      const unsigned marker = byteAt(bytes, at + 1);
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      // Markers 0xD0 to 0xD9 have no length field, so only their two bytes are skipped.
      if (marker >= 0xD0 && marker <= 0xD9) {
        at += 2;
        continue;
      }
      const unsigned length = be16(bytes, at + 2);
      const bool frame =
          marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      // After the marker come the length at +2, one byte at +4, then height at +5 and width at +7;
      // the loop bound at + 9 < size keeps byte at + 8 readable.
      if (frame) return checked(be16(bytes, at + 7), be16(bytes, at + 5));
      // A length below 2 would not move past the segment, so the scan stops instead.
      if (length < 2) return std::nullopt;
      at += 2 + length;
    }
  }
  return std::nullopt;
}

}  // namespace nerix::instance
