#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "markdown_parser/Node.hpp"
#include "markdown_parser/ParserFlags.hpp"

namespace nerix::markdown::testing {

// A compact, readable form of nodes for table tests:
//   "text"  Strong["a"]  H2["x"]  SpoilerBlock[...]  Quote[...]  Alert:Warning[...]
//   UL[["a"],["b"]]  OL[3:["a"],4:["b"]]  Code<js>"x\n"  `x`  Link(url)  Link!(url)["label"]
//   @User:1  @Command:name/group/sub:1  @Nav:LinkedRoles:9  @Everyone
//   <t:1:RelativeTime>  :name:(1f44d)  <a:name:1>
std::string dump(const std::vector<Node>& nodes);

std::string parseDump(std::string_view text, ParserFlags flags = DEFAULT_PARSER_FLAGS);
std::string inlineDump(std::string_view text, ParserFlags flags = DEFAULT_PARSER_FLAGS);

std::string repeat(std::string_view unit, std::size_t times);

// The pieces appended into one string. Tests build strings with this rather than
// `"literal" + std::string`, which GCC 12 at -O3 wrongly reports as an overlapping copy.
std::string concat(std::initializer_list<std::string_view> pieces);

// The dump of one "Text" node with this content.
std::string textDump(std::string_view content);

// One row of a table test: the text, its expected dump and the flags to parse it with.
struct Case {
  const char* input;
  const char* expected;
  ParserFlags flags = DEFAULT_PARSER_FLAGS;
};

// Checks every row with `parse` (parseDump or inlineDump).
void expectCases(const std::vector<Case>& cases,
                 std::string (*parse)(std::string_view, ParserFlags));

}  // namespace nerix::markdown::testing
