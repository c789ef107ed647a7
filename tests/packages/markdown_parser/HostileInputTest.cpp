/*
 * Feeds the markdown Parser highly repetitive, malformed and oversized inputs while the Unicode
 * emoji provider is installed. The tests check that every parse finishes, that the trees stay
 * under 80 levels deep and that nodesToJson gives non-empty output. Selected nesting inputs are
 * parsed on a pthread with a 512 KiB stack, and the last test checks that the line and text caps
 * cut very long input. depthOf measures the tree, and parseOnThread runs one parse for a Job and
 * records whether it gave any nodes.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include "MarkdownTestUtils.hpp"
#include "markdown_parser/NodeJson.hpp"
#include "markdown_parser/Parser.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"

namespace nerix::markdown {
namespace {

using testing::concat;
using testing::repeat;

// Depth is one plus the deepest of a node's children, its list items' children and its attribute
// text nodes; an empty vector has depth 0.
int depthOf(const std::vector<Node>& nodes) {
  int deepest = 0;
  for (const auto& node : nodes) {
    int inner = depthOf(node.children);
    for (const auto& item : node.attributes().items)
      inner = std::max(inner, depthOf(item.children));
    inner = std::max(inner, depthOf(node.attributes().text));
    deepest = std::max(deepest, 1 + inner);
  }
  return deepest;
}

// Handed to the thread by pointer: input must outlive the thread, and parsed is read only after
// the join.
struct Job {
  const std::string* input;
  bool parsed;
};

void* parseOnThread(void* argument) {
  auto* job = static_cast<Job*>(argument);
  // True when the parse gave at least one node; a crash or stack overflow would end the process
  // instead.
  job->parsed = !Parser(*job->input, DEFAULT_PARSER_FLAGS).parse().empty();
  return nullptr;
}

class HostileInput : public ::testing::Test {
 protected:
  // The emoji provider is global, so it is installed per test and reset to null in TearDown to
  // keep it from reaching other tests.
  void SetUp() override { setEmojiProvider(UnicodeEmojis::makeProvider()); }
  void TearDown() override { setEmojiProvider(nullptr); }
};

TEST_F(HostileInput, ParsesWithoutCrashingAndWithShallowTrees) {
  const std::vector<std::string> inputs = {
      repeat("*a", 2000),
      repeat("[", 4000),
      concat({"||", repeat("a|", 2000)}),
      repeat("||\\|", 1000),
      repeat("**", 2000) + "a" + repeat("**", 2000),
      repeat("> ", 2000) + "a",
      repeat(">", 2000) + " a",
      repeat(">>> ", 2000) + "a",
      repeat("> [!NOTE]\n", 2000),
      repeat("||\n", 2000),
      repeat("- ", 2000) + "x",
      repeat("[a](", 1000),
      repeat("<", 4000),
      repeat("<t:", 1000),
      repeat(":a", 2000),
      repeat("`", 4000),
      repeat("```\n", 2000),
      repeat("***_~~||`", 400),
      repeat("*_", 2000) + repeat("_*", 2000),
      repeat("__*", 1300) + "x" + repeat("*__", 1300),
      repeat("http://(", 500),
      repeat("<@", 2000) + ">",
      repeat("[https://a.co](https://", 200) + " )",
      concat({"[", repeat("a\n", 3000)}),
      repeat("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\xe2\x80\x8d", 1000),
      std::string("\xff\xfe\xc0\x80\xed\xa0\x80 a", 10),
      std::string(1, '\0') + "a\0b",
  };
  for (const auto& input : inputs) {
    const auto nodes = Parser(input, DEFAULT_PARSER_FLAGS).parse();
    // Inputs with thousands of openers must still give fewer than 80 levels. The first 40 bytes
    // identify the input that failed.
    EXPECT_LT(depthOf(nodes), 80) << input.substr(0, 40);
    EXPECT_FALSE(nodesToJson(nodes).empty());
  }
}

TEST_F(HostileInput, TwoThousandLevelsWorkOnASmallStack) {
  // A thread with a stack of 512 KiB, far below the default: nesting must not recurse once
  // per level of the input.
  const std::vector<std::string> inputs = {
      repeat("**", 2000) + "a" + repeat("**", 2000),
      repeat("> ", 2000) + "a",
      repeat(">", 2000) + " a",
      repeat("- ", 2000) + "x",
      repeat("***", 1400) + "a" + repeat("***", 1400),
      repeat("||", 2000) + "a" + repeat("||", 2000),
  };
  for (const auto& input : inputs) {
    Job job{&input, false};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    // ASSERT stops the loop if the thread cannot be created, so the join below never waits on a
    // thread that never started.
    ASSERT_EQ(pthread_create(&thread, &attributes, &parseOnThread, &job), 0);
    // The join must come before job.parsed is read, because the thread writes it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(job.parsed) << input.substr(0, 20);
  }
}

TEST_F(HostileInput, LargeInputsAreCutByTheLimits) {
  const auto quote =
      Parser(concat({">>> ", std::string(400000, 'q')}), DEFAULT_PARSER_FLAGS).parse();
  ASSERT_EQ(quote.size(), 1u);
  EXPECT_EQ(quote[0].type, NodeType::Blockquote);
  // The line is cut at 4096 units; four of them are the marker.
  ASSERT_EQ(quote[0].children.size(), 1u);
  // The input is 400004 bytes on one line. It is cut at 4096 units, and removing the 4-unit ">>> "
  // marker leaves 4092 for the text.
  EXPECT_EQ(quote[0].children[0].content.size(), 4092u);

  const auto lines =
      Parser(repeat(std::string(4096, 'l') + "\n", 10000), DEFAULT_PARSER_FLAGS).parse();
  ASSERT_EQ(lines.size(), 1u);
  // Ten thousand lines of 4096 letters give a single text node that stops at 4097 units rather
  // than holding the whole input.
  EXPECT_EQ(lines[0].content.size(), 4097u);
}

}  // namespace
}  // namespace nerix::markdown
