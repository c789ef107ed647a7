#pragma once

#include <optional>
#include <string_view>

#include "markdown_parser/ParserFlags.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix::markdown {

// Where a text is shown; each place parses with its own rules.
enum class RenderContext {
  STANDARD_WITH_JUMBO,           // message content
  STANDARD_WITHOUT_JUMBO,        // everything else, and the plain-text renderer's callers
  RESTRICTED_INLINE_REPLY,       // the one-line preview of a replied-to message
  RESTRICTED_USER_BIO,           // profile bios
  RESTRICTED_EMBED_DESCRIPTION,  // descriptions of link embeds
};

inline constexpr ParserFlags STANDARD_FLAGS = DEFAULT_PARSER_FLAGS;
inline constexpr ParserFlags INLINE_REPLY_FLAGS =
    STANDARD_FLAGS & ~(ALLOW_BLOCKQUOTES | ALLOW_MULTILINE_BLOCKQUOTES | ALLOW_SUBTEXT |
                       ALLOW_ALERTS | ALLOW_CODE_BLOCKS | ALLOW_HEADINGS | ALLOW_LISTS);
inline constexpr ParserFlags USER_BIO_FLAGS =
    STANDARD_FLAGS & ~(ALLOW_HEADINGS | ALLOW_CODE_BLOCKS | ALLOW_ROLE_MENTIONS |
                       ALLOW_EVERYONE_MENTIONS | ALLOW_SUBTEXT | ALLOW_ALERTS);
inline constexpr ParserFlags EMBED_DESCRIPTION_FLAGS =
    STANDARD_FLAGS & ~(ALLOW_HEADINGS | ALLOW_ALERTS | ALLOW_AUTOLINKS);

constexpr ParserFlags parserFlagsFor(RenderContext context) {
  switch (context) {
    case RenderContext::STANDARD_WITH_JUMBO:
    case RenderContext::STANDARD_WITHOUT_JUMBO:
      return STANDARD_FLAGS;
    case RenderContext::RESTRICTED_INLINE_REPLY:
      return INLINE_REPLY_FLAGS;
    case RenderContext::RESTRICTED_USER_BIO:
      return USER_BIO_FLAGS;
    case RenderContext::RESTRICTED_EMBED_DESCRIPTION:
      return EMBED_DESCRIPTION_FLAGS;
  }
  return STANDARD_FLAGS;
}

std::string_view renderContextName(RenderContext context);

// What a render is for.
struct RenderOptions {
  RenderContext context = RenderContext::STANDARD_WITHOUT_JUMBO;
  std::optional<Snowflake> channelId;
  std::optional<Snowflake> messageId;
  // The message's own guild; the channel's guild when absent.
  std::optional<Snowflake> guildId;
  bool disableAnimatedEmoji = false;
  bool disableInteractions = false;
};

// What the plain-text renderer is for.
struct PlainTextOptions {
  std::optional<Snowflake> channelId;
  // The message's own guild; the channel's guild when absent.
  std::optional<Snowflake> guildId;
  bool preserveMarkdown = false;
  bool includeEmojiNames = true;
};

}  // namespace nerix::markdown
