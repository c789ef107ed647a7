/*
 * Runs the instance binary to exit through InstanceProcess::runToExit and checks the exit status
 * and both captured streams. Argument errors must exit with 2, and failures loading a named file
 * with 1. In each case the output stream stays empty and the error stream names what was wrong.
 * --help exits 0 and prints usage on the output stream.
 */
#include <gtest/gtest.h>

#include "TemporaryDirectory.hpp"
#include "support/InstanceProcess.hpp"

namespace nerix::instance::test {

using testing::InstanceProcess;
namespace {

TEST(InstanceCommandLineTest, BadStartsExitWithOneClearReason) {
  const TemporaryDirectory directory;
  // This seed is valid JSON but its user id "abc" is refused, and the error must point at the path
  // users[0].id.
  const auto badSeed = directory.write("seed.json", R"({"users":[{"id":"abc"}]})");
  const auto badFaults = directory.write("faults.json", R"([{"path":"/x","kind":"boom"}])");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string mentions;
  } cases[] = {
      {{"--port", "seventy"}, 2, "--port"},
      {{"--port", "70000"}, 2, "--port"},
      {{"--bogus"}, 2, "--bogus"},
      {{"--seed"}, 2, "--seed"},
      {{"--cert", "cert.pem"}, 2, "--key"},
      {{"--port", "0", "--seed", (directory.path() / "absent.json").string()}, 1, "absent.json"},
      {{"--port", "0", "--seed", badSeed.string()}, 1, "users[0].id"},
      {{"--port", "0", "--faults", badFaults.string()}, 1, "kind"},
      {{"--port", "0", "--cert", "/nonexistent/cert.pem", "--key", "/nonexistent/key.pem"},
       1,
       "cert.pem"},
  };
  for (const auto& start : cases) {
    const auto exit = InstanceProcess::runToExit(start.args);
    EXPECT_EQ(exit.status, start.status) << start.mentions;
    // A failed start writes nothing to the output stream.
    EXPECT_TRUE(exit.output.empty()) << start.mentions;
    EXPECT_NE(exit.errors.find(start.mentions), std::string::npos) << exit.errors;
  }
}

TEST(InstanceCommandLineTest, HelpPrintsTheUsage) {
  const auto exit = InstanceProcess::runToExit({"--help"});
  EXPECT_EQ(exit.status, 0);
  EXPECT_TRUE(exit.output.starts_with("usage: nerix-instance")) << exit.output;
}

}  // namespace
}  // namespace nerix::instance::test
