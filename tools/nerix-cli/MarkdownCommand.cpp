/*
 * Parses all of standard input as one message and prints the parsed nodes as JSON, after
 * installing the Unicode emoji provider; --flags replaces the default parser flags.
 */
#include "MarkdownCommand.hpp"

#include <charconv>
#include <iterator>

#include "markdown_parser/EmojiProvider.hpp"
#include "markdown_parser/NodeJson.hpp"
#include "markdown_parser/Parser.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"

namespace nerix::cli {

int runMarkdownCommand(const std::vector<std::string>& arguments, std::istream& in,
                       std::ostream& out, std::ostream& errors) {
  auto flags = markdown::DEFAULT_PARSER_FLAGS;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Only --flags with a following value is accepted; it may repeat, and the last value wins.
    if (arguments[i] != "--flags" || i + 1 >= arguments.size()) {
      errors << "nerix-cli: markdown takes only --flags N\n";
      return 2;
    }
    const auto& text = arguments[++i];
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits that fit 32 bits, so "12x", "-1" and oversized values are
    // refused. Only the first 32 characters are echoed back.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
      errors << "nerix-cli: --flags needs a whole number, got \"" << text.substr(0, 32) << "\"\n";
      return 2;
    }
    flags = static_cast<markdown::ParserFlags>(value);
  }
  const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  markdown::setEmojiProvider(markdown::UnicodeEmojis::makeProvider());
  out << markdown::nodesToJson(markdown::Parser(input, flags).parse()) << '\n';
  return 0;
}

}  // namespace nerix::cli
