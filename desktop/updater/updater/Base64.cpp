/*
 * Converts between bytes and standard padded base64. Decoding works four characters at a time into
 * a 24-bit group, from which one to three bytes are taken. Any malformed input makes it return
 * nullopt.
 */
#include "updater/Base64.hpp"

#include <array>
#include <cstdint>

namespace nerix::updater {
namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c) {
  const auto at = ALPHABET.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  // Empty input and any length that is not a multiple of 4 are refused, so "" never decodes.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (text.back() == '=') ++padding;
  // Padding is counted from the last two characters only: "xx==" gives 2 and "xxx=" gives 1.
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::array<int, 4> v{};
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // A '=' is accepted only inside the counted padding of the last group. Anywhere else valueOf
      // returns -1 for it, and the text is refused.
      if (c == '=' && last && j >= 4 - padding) {
        v[j] = 0;
        continue;
      }
      v[j] = valueOf(c);
      if (v[j] < 0) return std::nullopt;
    }
    const std::uint32_t group =
        (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
        (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    out.push_back(static_cast<char>((group >> 16) & 0xFF));
    // A last group with two '=' yields one byte, and one with a single '=' yields two.
    if (!(last && padding >= 2)) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (!(last && padding >= 1)) out.push_back(static_cast<char>(group & 0xFF));
    // Bits the padding hides must be zero (canonical form).
    if (last && padding == 1 && (v[2] & 0x3) != 0) return std::nullopt;
    // With two '=', the 12 bits of the first two characters hold only 8 data bits, so the low 4
    // bits of v[1] must be zero. With one '=', the low 2 of v[2] must be zero.
    if (last && padding == 2 && (v[1] & 0xF) != 0) return std::nullopt;
  }
  return out;
}

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  // Each started 3-byte group becomes 4 characters: 5 bytes give (5+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (n > 1) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (n > 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
    out.push_back(ALPHABET[(group >> 18) & 0x3F]);
    out.push_back(ALPHABET[(group >> 12) & 0x3F]);
    // A final group of 1 byte ends in "==", and one of 2 bytes in a single '='.
    out.push_back(n > 1 ? ALPHABET[(group >> 6) & 0x3F] : '=');
    out.push_back(n > 2 ? ALPHABET[group & 0x3F] : '=');
  }
  return out;
}

}  // namespace nerix::updater
