/*
 * Bit flags choosing which parser rules run, plus operators that keep combined values typed as
 * ParserFlags instead of decaying to plain integers; the seventeen defined flags fill the mask
 * 0x1FFFF.
 */
#pragma once

#include <cstdint>

namespace nerix::markdown {

// Which rules the parser runs; each rendering context picks its own set.
enum ParserFlags : std::uint32_t {
  NONE = 0,
  ALLOW_SPOILERS = 1,
  ALLOW_HEADINGS = 2,
  ALLOW_LISTS = 4,
  ALLOW_CODE_BLOCKS = 8,
  ALLOW_MASKED_LINKS = 16,
  ALLOW_COMMAND_MENTIONS = 32,
  ALLOW_GUILD_NAVIGATIONS = 64,
  ALLOW_USER_MENTIONS = 128,
  ALLOW_ROLE_MENTIONS = 256,
  ALLOW_CHANNEL_MENTIONS = 512,
  ALLOW_EVERYONE_MENTIONS = 1024,
  ALLOW_BLOCKQUOTES = 2048,
  ALLOW_MULTILINE_BLOCKQUOTES = 4096,
  ALLOW_SUBTEXT = 8192,
  ALLOW_TABLES = 16384,
  ALLOW_ALERTS = 32768,
  ALLOW_AUTOLINKS = 65536,
};

constexpr ParserFlags operator|(ParserFlags a, ParserFlags b) {
  return static_cast<ParserFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr ParserFlags operator&(ParserFlags a, ParserFlags b) {
  return static_cast<ParserFlags>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr ParserFlags operator~(ParserFlags a) {
  // Masked to the seventeen defined bits so a complement never sets undefined ones: ~ALLOW_TABLES
  // is 0x1BFFF, the same value as DEFAULT_PARSER_FLAGS.
  return static_cast<ParserFlags>(~static_cast<std::uint32_t>(a) & 0x1FFFFu);
}
// True when any bit of `flag` is present, so passing a combination asks whether any of its rules
// is on, not all of them.
constexpr bool hasFlag(ParserFlags flags, ParserFlags flag) {
  return (flags & flag) != NONE;
}

// The standard message context: every rule except tables.
inline constexpr ParserFlags DEFAULT_PARSER_FLAGS = static_cast<ParserFlags>(0x1FFFFu & ~16384u);

}  // namespace nerix::markdown
