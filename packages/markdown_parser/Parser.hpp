#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "markdown_parser/Node.hpp"
#include "markdown_parser/ParserFlags.hpp"

namespace nerix::markdown {

// Turns message text into nodes under a set of rule flags. No input is rejected: limits cut the
// work instead (10000 lines, 4096 code units a line, 10000 nodes a level, 409600 code units of
// quote or code content, 40960 of a spoiler block). Lengths count UTF-16 code units.
class Parser {
 public:
  // UTF-8; invalid sequences become U+FFFD. The text is not copied: it must stay valid while the
  // parser is used. Long texts are read only as far as the limits and the rules need.
  Parser(std::string_view text, ParserFlags flags);
  Parser(std::u16string text, ParserFlags flags);

  std::vector<Node> parse() const;

 private:
  std::string_view utf8_;
  std::u16string text_;
  bool isUtf16_ = false;
  ParserFlags flags_;
};

}  // namespace nerix::markdown
