/*
 * Tests the shell's checks on outside addresses. A URL may be opened externally only if its raw
 * text has an allowed scheme. Deep-link payloads and launch arguments are parsed and normalised.
 * The desktop info object reports the build's details in a fixed key order.
 */
#include <gtest/gtest.h>

#include "shell/DeepLinks.hpp"
#include "shell/DesktopInfo.hpp"
#include "shell/OpenExternal.hpp"

namespace nerix::desktop {
namespace {

TEST(OpenExternal, SchemeCheckOnTheRawText) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://", true},
      {"https://nerix.app/x", true},
      {"http://a", true},
      {"http://", true},  // exactly 7 characters
      {"mailto:", true},
      {"mailto:someone@example.com", true},
      {"HTTPS://nerix.app", false},
      {"Https://nerix.app", false},
      {"MAILTO:x@y", false},
      {"ftp://files.example", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://nerix.app", false},
      {"http:/", false},
      {"mailto", false},
      {"", false},
      {"x-apple.systempreferences:com.apple.preference", false},
  };
  for (const auto& [url, passes] : cases) EXPECT_EQ(passesOpenExternalCheck(url), passes) << url;
}

TEST(DeepLinks, ParsesArraysOfAddressesAndDropsAnythingElse) {
  // Parsing lower-cases the scheme and host and removes dot segments, while the query and fragment
  // are kept.
  const auto two = parseDeepLinkPayload(R"(["nerix://invite/abc", "NERIX://Host/a/../b?x=1#f"])");
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, (std::vector<std::string>{"nerix://invite/abc", "nerix://host/b?x=1#f"}));
  const auto empty = parseDeepLinkPayload("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(parseDeepLinkPayload(R"(["https://nerix.app"])")->front(), "https://nerix.app/");
  // One bad element rejects the whole payload, as do non-arrays, non-strings, relative addresses
  // and unterminated JSON.
  for (const auto* bad : {"", "not json", "{}", R"("nerix://x")", "[1]", R"(["relative/path"])",
                          R"(["nerix://ok", "::"])", R"([null])", "[\"nerix://x\""}) {
    EXPECT_FALSE(parseDeepLinkPayload(bad)) << bad;
  }
}

TEST(DeepLinks, FindsTheLinksAmongLaunchArguments) {
  // Only arguments whose scheme is in the list, matched without regard to case, are kept, with the
  // scheme lower-cased.
  EXPECT_EQ(
      linksInArguments({"--flag", "nerix://invite/abc", "https://nerix.app", "NERIX:x"}, {"nerix"}),
      (std::vector<std::string>{"nerix://invite/abc", "nerix:x"}));
}

TEST(DesktopInfo, ReportsTheBuildPlatformInMemberOrder) {
  const auto info = DesktopInfo::forBuild("1.0.5").toJson();
  std::vector<std::string> keys;
  // Iteration follows insertion order, which the test pins to version, channel, arch, platform.
  for (const auto& member : info) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "channel", "arch", "platform"}));
  EXPECT_EQ(info.at("version"), "1.0.5");
  EXPECT_EQ(info.at("channel"), "stable");
  EXPECT_EQ(info.at("arch"), "x86_64");
  EXPECT_EQ(info.at("platform"), "linux");
}

}  // namespace
}  // namespace nerix::desktop
