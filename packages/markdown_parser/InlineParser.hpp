#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "markdown_parser/Node.hpp"
#include "markdown_parser/ParserFlags.hpp"

namespace nerix::markdown {

// Turns one run of text (a paragraph, a heading's text, a list item, a link label, the inside of
// a span) into nodes: text, formatting spans, links, mentions, timestamps and emoji. Results are
// normalised and memoised per text, flags and formatting context.
class InlineParser {
 public:
  // Formatting markers that may not open at this level: bit (2 × marker index + long marker).
  using Context = std::uint16_t;

  static std::vector<Node> parse(std::u16string_view text, ParserFlags flags);
  static std::vector<Node> parse(std::u16string_view text, ParserFlags flags, Context context,
                                 int depth);

  // Parses a text of which only the start, `prefix`, is given, as `parse(text, flags)` would
  // (not memoised). Empty when the result could depend on what follows the prefix.
  static std::optional<std::vector<Node>> parsePrefix(std::u16string_view prefix,
                                                      ParserFlags flags);

  // Drops every memoised result of the calling thread.
  static void clearCache();
};

}  // namespace nerix::markdown
