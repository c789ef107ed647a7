// libFuzzer entry for the markdown parser: the first three bytes choose the rule flags, the rest
// is the message text. Any crash, sanitizer report or timeout is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "markdown_parser/NodeJson.hpp"
#include "markdown_parser/Parser.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nerix::markdown;
  static const bool installed = [] {
    setEmojiProvider(UnicodeEmojis::makeProvider());
    return true;
  }();
  (void)installed;
  if (size < 3) return 0;
  const auto flags =
      static_cast<ParserFlags>((data[0] | (data[1] << 8) | (data[2] << 16)) & 0x1FFFF);
  const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
  const auto nodes = Parser(text, flags).parse();
  const auto json = nodesToJson(nodes);
  if (json.empty()) __builtin_trap();
  return 0;
}
