// Runs the real nerix-cli binary.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "lib/LocalStorage.hpp"
#include "support/InstanceProcess.hpp"
#include "support/RunProcess.hpp"
#include "support/TempDirectory.hpp"

namespace nerix {
namespace {

// Every test gets its own empty data directory, so nothing one command stores can reach another
// test.
class CliTest : public ::testing::Test {
 protected:
  // Puts the binary path and --data-dir in front of the given arguments, so each command reads and
  // writes this test's directory; input is fed to standard input.
  testing::ProcessResult cli(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {NERIX_CLI_PATH, "--data-dir", dir.path().string()});
    return testing::runProcess(args, input);
  }
  testing::TempDirectory dir;
};

// The id bits above the lowest 22 hold milliseconds since 1420070400000. 4194304 is 1 shifted left
// by 22, so it decodes to 1420070400001, one millisecond into 2015, with worker 0 and sequence 0.
TEST_F(CliTest, SnowflakeDecodesEachId) {
  const auto result = cli({"snowflake", "4194304", "175928847299117063"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(
      result.out,
      "4194304  2015-01-01T00:00:00.001Z (1420070400001)  worker 0  sequence 0\n"
      "175928847299117063  2016-04-30T11:18:25.796Z (1462015105796)  worker 32  sequence 7\n");
  EXPECT_EQ(result.err, "");
}

// Each id becomes one JSON line, with the id as a string and the other fields as numbers. The
// largest 64-bit value has every bit set, so its worker and sequence read 1023 and 4095, the top
// of their ranges.
TEST_F(CliTest, SnowflakeAsJsonLines) {
  const auto result = cli({"--json", "snowflake", "175928847299117063", "18446744073709551615"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto newline = result.out.find('\n');
  const auto first = boost::json::parse(result.out.substr(0, newline));
  EXPECT_EQ(first.at("id"), "175928847299117063");
  EXPECT_EQ(first.at("timestamp"), 1462015105796);
  EXPECT_EQ(first.at("iso"), "2016-04-30T11:18:25.796Z");
  EXPECT_EQ(first.at("workerId"), 32);
  EXPECT_EQ(first.at("sequence"), 7);
  const auto last = boost::json::parse(result.out.substr(newline + 1));
  EXPECT_EQ(last.at("workerId"), 1023);
  EXPECT_EQ(last.at("sequence"), 4095);
}

// Each case is a usage error and exits with status 2. The cases are a malformed id, one past the
// 64-bit maximum, a negative id, no id, an unknown command, an unknown option and no arguments.
// Each also leaves standard output empty and writes exactly one prefixed error line.
TEST_F(CliTest, FailuresGiveOneLineAndAStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"snowflake", "123", "12x4"}, 2},
      {{"snowflake", "18446744073709551616"}, 2},
      {{"snowflake", "-1"}, 2},  // not an option: ids may not be negative either
      {{"snowflake"}, 2},
      {{"frobnicate"}, 2},
      {{"--colour", "snowflake", "1"}, 2},
      {{}, 2},
  };
  for (const auto& c : cases) {
    const auto result = cli(c.args);
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.err.starts_with("nerix-cli: ")) << result.err;
  }
}

TEST_F(CliTest, HelpAndVersion) {
  // Help and version need no data directory, so they run the binary directly rather than through
  // cli.
  const auto help = testing::runProcess({NERIX_CLI_PATH, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("snowflake ID..."), std::string::npos);
  const auto version = testing::runProcess({NERIX_CLI_PATH, "--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.starts_with("nerix-cli ")) << version.out;
}

// Any command creates the database in the data directory. Masking with perms::all drops the
// special bits, so the check demands exactly owner read and write.
TEST_F(CliTest, KeepsItsDataPrivateInTheDataDirectory) {
  ASSERT_EQ(cli({"snowflake", "1"}).exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "nerix.sqlite"));
  const auto perms = std::filesystem::status(dir.path() / "nerix.sqlite").permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A bare origin and one ending in /api/ both resolve to origin plus /api. LocalStorage also holds
// that endpoint under runtimeConfig afterwards.
TEST_F(CliTest, DiscoverPrintsAndRemembersTheInstance) {
  const testing::InstanceProcess instance;
  const auto result = cli({"--json", "discover", instance.origin()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto config = boost::json::parse(result.out);
  EXPECT_EQ(config.at("apiEndpoint").as_string(), instance.origin() + "/api");
  EXPECT_EQ(config.at("apiCodeVersion"), 1);
  EXPECT_TRUE(config.at("features").at("self_hosted").as_bool());

  const auto text = cli({"discover", instance.origin() + "/api/"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_TRUE(text.out.starts_with("Connected to 127.0.0.1:")) << text.out;

  auto storage = LocalStorage::open(dir.path());
  EXPECT_EQ(storage.appStorage->getJSON("runtimeConfig").at("apiEndpoint").as_string(),
            instance.origin() + "/api");
}

TEST_F(CliTest, DiscoverFailuresPrintTheReason) {
  // The connection to port 9 is expected to fail. It exits with status 1, and the message names
  // the well-known URL the client tried.
  const auto refused = cli({"discover", "http://127.0.0.1:9"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(
      refused.err,
      "nerix-cli: Failed to reach http://127.0.0.1:9/.well-known/korvel (Network error during "
      "request)\n");
  EXPECT_EQ(cli({"discover", " "}).err, "nerix-cli: API endpoint is required\n");
  // A blank endpoint fails with a message, while a missing argument is a usage error with status
  // 2.
  EXPECT_EQ(cli({"discover"}).exitCode, 2);
}

TEST_F(CliTest, MarkdownPrintsTheNodes) {
  // The markdown command parses standard input and prints the nodes as one JSON array.
  const auto result = cli({"markdown"}, "**bold** and `code`");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto nodes = boost::json::parse(result.out).as_array();
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes[0].at("type"), "Strong");
  // Without ALLOW_HEADINGS a heading line stays text.
  const auto heading = cli({"markdown"}, "# Title");
  EXPECT_EQ(boost::json::parse(heading.out).as_array()[0].at("type"), "Heading");
  const auto plain = cli({"markdown", "--flags", "0"}, "# Title");
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(boost::json::parse(plain.out).as_array()[0].at("type"), "Text");
  // A non-numeric flags value is rejected with status 2.
  EXPECT_EQ(cli({"markdown", "--flags", "x"}).exitCode, 2);
}

}  // namespace
}  // namespace nerix
