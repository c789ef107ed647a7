#include <gtest/gtest.h>

#include "markdown_parser/NodeJson.hpp"
#include "markdown_parser/Parser.hpp"

namespace nerix::markdown {
namespace {

TEST(Parser, Smoke) {
  const auto nodes = Parser("a\n\nb", DEFAULT_PARSER_FLAGS).parse();
  EXPECT_EQ(nodesToJson(nodes), R"([{"type":"Text","content":"a\n\nb"}])");
}

}  // namespace
}  // namespace nerix::markdown
