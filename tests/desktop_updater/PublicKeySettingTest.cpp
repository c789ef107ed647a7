// The build's check of the updater public key setting, run as the same CMake script the build
// includes.
#include <gtest/gtest.h>

#include "desktop_updater/FixedIdMinisignKey.hpp"
#include "desktop_updater/MinisignTool.hpp"
#include "support/RunProcess.hpp"
#include "updater/Base64.hpp"
#include "updater/MinisignPublicKey.hpp"

namespace nerix::updater {
namespace {

// Runs CMake in script mode (-P) with the value defined as NERIX_UPDATER_PUBKEY, so each check is
// its own process whose exit code and output the tests inspect.
testing::ProcessResult checkSetting(const std::string& value) {
  return testing::runProcess({NERIX_CMAKE_COMMAND, "-DNERIX_UPDATER_PUBKEY=" + value, "-P",
                              NERIX_PUBLIC_KEY_CHECK_SCRIPT});
}

// CMake wraps its messages; the reason is compared with single spaces.
std::string reason(const testing::ProcessResult& result) {
  // Collapses each run of spaces, CR and LF into one space and drops blanks at the start, so "does
  // not\n  hold" reads "does not hold"; one trailing space may remain, which the substring checks
  // allow.
  std::string text;
  for (const char c : result.err) {
    const bool blank = c == ' ' || c == '\n' || c == '\r';
    if (blank && (text.empty() || text.back() == ' ')) continue;
    text.push_back(blank ? ' ' : c);
  }
  return text;
}

// What the build compiles in, without the line end the script prints.
std::string embedded(const testing::ProcessResult& result) {
  auto text = result.out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(PublicKeySettingTest, AcceptsEveryFormOfEveryKey) {
  const testing::MinisignTool tool;
  const auto toolFile = tool.publicKeyFile();
  // The key line begins after the first LF and is taken as 56 characters, which leaves out the
  // line end after it.
  const auto toolKeyLine = toolFile.substr(toolFile.find('\n') + 1, 56);
  // Each entry pairs a whole public-key file with its bare key line; the first comes from the real
  // minisign tool, the rest from fixed ids.
  std::vector<std::pair<std::string, std::string>> keys = {{toolFile, toolKeyLine}};
  // Ids minisign prints with 15, 14 and 1 digits: shorter files, shorter base64.
  for (const std::uint64_t id : {0x0FEDCBA987654321ULL, 0x00ABCDEF01234567ULL, 0x1ULL}) {
    const testing::FixedIdMinisignKey fixed(id);
    keys.emplace_back(fixed.publicKeyFile(), fixed.keyLine());
  }
  for (const auto& [file, keyLine] : keys) {
    SCOPED_TRACE(file);
    const auto expected = MinisignPublicKey::parse(file);
    const auto setting = encodeBase64(file);
    auto crlf = file.substr(0, file.find('\n')) + "\r\n" + keyLine + "\r\n";
    // Each of the four forms must be accepted and compile in a value that parses to the same key
    // id and key as the file.
    for (const auto& form : {setting, file, crlf, keyLine}) {
      const auto result = checkSetting(form);
      ASSERT_EQ(result.exitCode, 0) << result.err;
      const auto key = MinisignPublicKey::parse(embedded(result));
      EXPECT_EQ(key.keyId, expected.keyId);
      EXPECT_EQ(key.key, expected.key);
    }
    // The documented form is compiled in as it is.
    EXPECT_EQ(embedded(checkSetting(setting)), setting);
  }
  const auto none = checkSetting("");
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(embedded(none), "");
}

TEST(PublicKeySettingTest, RefusesWhatIsNoMinisignPublicKey) {
  const testing::FixedIdMinisignKey fixed(0x00000000ABCDEF01ULL);
  const auto keyLine = fixed.keyLine();
  const auto comment = std::string("untrusted comment: minisign public key ABCDEF01\n");
  // Keeps the id and key bytes but replaces the first two decoded bytes, where the algorithm is
  // held, so the line is still base64 of the right length.
  const auto otherAlgorithm = encodeBase64("XY" + decodeBase64(keyLine)->substr(2));
  // A cut at 100 characters ends on a whole base64 group and decodes to a shortened file, while
  // 101 leaves a lone character; a 52-character key line likewise decodes but holds too few bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%%%", "is not the base64"},
      {fixed.publicKeySetting().substr(0, 100), "does not hold"},      // a cut-off file
      {fixed.publicKeySetting().substr(0, 101), "is not the base64"},  // cut mid-group
      {encodeBase64("a text that is not a key\n"), "does not hold a minisign public-key file"},
      {encodeBase64(comment), "does not hold a minisign public-key file"},
      {encodeBase64(comment + keyLine.substr(0, 52) + "\n"), "does not hold"},
      {encodeBase64(comment + otherAlgorithm + "\n"), "does not hold"},
      {encodeBase64("comment: x\n" + keyLine + "\n"), "does not hold"},
      {comment + "not a key line\n", "second line is not a minisign Ed25519 key"},
      {otherAlgorithm, "is not the base64"},
      {keyLine.substr(0, 55) + "!", "is not the base64"},
  };
  // Each refusal must fail the script, give a reason with the expected words once CMake's wrapping
  // is undone, and print nothing to compile in.
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    const auto result = checkSetting(value);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(reason(result).find(expected), std::string::npos) << result.err;
    EXPECT_EQ(embedded(result), "");
  }
}

}  // namespace
}  // namespace nerix::updater
