/*
 * Tests the parsing and verification of minisign public keys and signatures produced by
 * MinisignTool and FixedIdMinisignKey. Signatures of both algorithms are checked against every
 * accepted key form, including keys whose ids have leading zeros, and tampered packages, comments,
 * foreign keys and malformed inputs must each be refused. A refusal is expected as an UpdateError
 * of a given kind whose message names the problem. expectRefused fails the test when the check is
 * accepted or when the kind or message differs.
 */
#include <gtest/gtest.h>

#include "desktop_updater/FixedIdMinisignKey.hpp"
#include "desktop_updater/MinisignTool.hpp"
#include "updater/Base64.hpp"
#include "updater/MinisignPublicKey.hpp"
#include "updater/MinisignSignature.hpp"
#include "updater/UpdateError.hpp"

namespace nerix::updater {
namespace {

using testing::MinisignTool;

// Runs `check` and expects it to refuse with `kind` and a message containing `expected`.
template <typename Check>
void expectRefused(Check check, UpdateError::Kind kind, const std::string& expected) {
  // An exception other than UpdateError is not caught here, so gtest reports it as a failure of
  // the test.
  try {
    check();
    ADD_FAILURE() << "accepted; expected: " << expected;
  } catch (const UpdateError& error) {
    EXPECT_EQ(error.kind(), kind) << error.what();
    EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
  }
}

class MinisignTest : public ::testing::Test {
 protected:
  MinisignTool tool;
  // The literal is split so the hex escape cannot take the following E as a digit. One byte plus
  // fifteen gives the length 16, and 5000 filler bytes follow, so offsets 7 and 100 both lie
  // inside the package.
  const std::string package = std::string(
                                  "\x7f"
                                  "ELF nerix 1.1.0\n",
                                  16) +
                              std::string(5000, 'x');
};

TEST_F(MinisignTest, VerifiesBothAlgorithmsWithEveryKeyForm) {
  // Each algorithm is tried with the signature as text and as base64, and each of those with the
  // key as the base64 setting and as the file.
  for (const bool legacy : {false, true}) {
    const auto signatureText = tool.sign(package, legacy);
    for (const auto& form : {signatureText, encodeBase64(signatureText)}) {
      const auto signature = MinisignSignature::parse(form);
      EXPECT_EQ(signature.algorithm, legacy ? "Ed" : "ED");
      EXPECT_EQ(signature.trustedComment, "timestamp:1700000000\tfile:nerix");
      for (const auto& key : {tool.publicKeySetting(), tool.publicKeyFile()}) {
        EXPECT_NO_THROW(signature.verify(MinisignPublicKey::parse(key), package));
      }
    }
  }
  const auto key = MinisignPublicKey::parse(tool.publicKeySetting());
  EXPECT_NE(tool.publicKeyFile().find("minisign public key " + key.keyIdText() + "\n"),
            std::string::npos);
  // The setting is the base64 of the file, whose length follows the id's printed length.
  EXPECT_EQ(decodeBase64(tool.publicKeySetting()), tool.publicKeyFile());
}

// minisign prints the key id without leading zeros, so key files (and their base64) are shorter
// for ids whose top bytes are zero; every form of such a key works.
TEST_F(MinisignTest, AcceptsKeysWhoseIdHasLeadingZeros) {
  // Each pair holds an id and its expected printed form. For example, 0x0123456789ABCDEF prints
  // with 15 digits, and id 0 prints as the single digit 0.
  const std::vector<std::pair<std::uint64_t, std::string>> ids = {
      {0xF123456789ABCDE0, "F123456789ABCDE0"},
      {0x0123456789ABCDEF, "123456789ABCDEF"},
      {0x00F0000000000000, "F0000000000000"},
      {0x000000000000ABCD, "ABCD"},
      {0x0000000000000001, "1"},
      {0x0000000000000000, "0"},
  };
  for (const auto& [id, idText] : ids) {
    SCOPED_TRACE(idText);
    const testing::FixedIdMinisignKey fixed(id);
    ASSERT_EQ(fixed.idText(), idText);
    // Built by appending: GCC 12 at -O3 wrongly reports string insert() and `"literal" +
    // std::string` as overlapping copies.
    std::string crlf;
    // Turns every LF into CRLF, so the key file is also parsed with Windows line endings.
    for (const char c : fixed.publicKeyFile()) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    // A bare key line with leading spaces must parse too.
    std::string indented(2, ' ');
    indented += fixed.keyLine();
    indented.push_back('\n');
    const std::vector<MinisignSignature> signatures = {
        MinisignSignature::parse(fixed.sign(package, false)),
        MinisignSignature::parse(fixed.sign(package, true))};
    for (const auto& form :
         {fixed.publicKeySetting(), fixed.publicKeyFile(), fixed.keyLine(), crlf, indented}) {
      const auto key = MinisignPublicKey::parse(form);
      EXPECT_EQ(key.keyIdText(), idText);
      for (const auto& signature : signatures) {
        EXPECT_NO_THROW(signature.verify(key, package));
        auto tampered = package;
        // Flipping one bit of byte 7 must break both the prehashed and the legacy signature.
        tampered[7] ^= 1;
        expectRefused([&] { signature.verify(key, tampered); }, UpdateError::Kind::Signature,
                      "does not match its contents");
      }
    }
    // A signature of another key names both ids the way minisign prints them.
    expectRefused(
        [&] {
          // The signature comes from the fixture's own key, so the message must name the fixed id
          // as printed; for the id 0x000000000000ABCD it must contain "expected ABCD)".
          MinisignSignature::parse(tool.sign(package))
              .verify(MinisignPublicKey::parse(fixed.publicKeySetting()), package);
        },
        UpdateError::Kind::Signature, "expected " + idText + ")");
  }
}

TEST_F(MinisignTest, RefusesTamperedPackagesAndComments) {
  const auto key = MinisignPublicKey::parse(tool.publicKeySetting());
  for (const bool legacy : {false, true}) {
    const auto signature = MinisignSignature::parse(tool.sign(package, legacy));
    auto tampered = package;
    tampered[100] ^= 1;
    expectRefused([&] { signature.verify(key, tampered); }, UpdateError::Kind::Signature,
                  "does not match its contents");
    expectRefused([&] { signature.verify(key, package + "!"); }, UpdateError::Kind::Signature,
                  "does not match its contents");
    // Only the trusted comment changes, so the package still matches and only the global signature
    // fails.
    auto changedComment = signature;
    changedComment.trustedComment = "timestamp:1700000000\tfile:other";
    expectRefused([&] { changedComment.verify(key, package); }, UpdateError::Kind::Signature,
                  "trusted comment does not verify");
  }
}

TEST_F(MinisignTest, RefusesASignatureOfAnotherKey) {
  const MinisignTool other;
  const auto signature = MinisignSignature::parse(other.sign(package));
  expectRefused(
      [&] { signature.verify(MinisignPublicKey::parse(tool.publicKeySetting()), package); },
      UpdateError::Kind::Signature, "signed with another key");
}

TEST_F(MinisignTest, RefusesMissingTruncatedAndMalformedSignatures) {
  const auto text = tool.sign(package);
  // Splits the text on LF. Because the text ends with a newline, this yields four lines and no
  // empty one at the end.
  const auto lines = [&] {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = text.find('\n', start);
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }();
  ASSERT_EQ(lines.size(), 4u);
  // Cutting the signature line at 60 characters or the global line at 40 leaves each line too
  // short, and each failure must name the line at fault.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "missing"},
      {"   \n", "missing"},
      {text.substr(0, text.size() / 2), "incomplete"},
      {lines[0] + "\n" + lines[1] + "\n", "incomplete"},
      {lines[0] + "\n" + lines[1].substr(0, 60) + "\n" + lines[2] + "\n" + lines[3],
       "signature line"},
      {lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3].substr(0, 40),
       "global signature"},
      {lines[0] + "\n" + lines[1] + "\nno comment\n" + lines[3], "trusted comment is missing"},
      {"bm90IGEgc2lnbmF0dXJl", "first line"},  // base64 of "not a signature"
      {"%%%", "neither base64"},
  };
  for (const auto& [form, expected] : cases) {
    expectRefused([&] { MinisignSignature::parse(form); }, UpdateError::Kind::Signature, expected);
  }
}

// Unusable keys are refused as a Settings error, while bad signatures are refused as a Signature
// error.
TEST_F(MinisignTest, RefusesUnusablePublicKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "none is configured"},
      {"!!", "neither base64"},
      {encodeBase64("untrusted comment: x\n"), "fewer than two lines"},
      {encodeBase64("untrusted comment: x\nRWQ=\n"), "wrong length"},
  };
  for (const auto& [form, expected] : cases) {
    expectRefused([&] { MinisignPublicKey::parse(form); }, UpdateError::Kind::Settings, expected);
  }
}

}  // namespace
}  // namespace nerix::updater
