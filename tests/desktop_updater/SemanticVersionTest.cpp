/*
 * Checks SemanticVersion::parse and its ordering: numeric parts compare as numbers, a pre-release
 * sorts below its release, numeric identifiers compare numerically and below alphanumeric ones,
 * and a leading "v" is accepted. Build metadata is ignored when comparing but kept by toString.
 */
#include <gtest/gtest.h>

#include "updater/SemanticVersion.hpp"

namespace nerix::updater {
namespace {

TEST(SemanticVersionTest, OrdersByPrecedence) {
  // Each pair: the first is lower than the second.
  const std::vector<std::pair<std::string, std::string>> ordered = {
      {"1.0.5", "1.0.6"},
      {"1.0.5", "1.1.0"},
      {"1.9.9", "2.0.0"},
      {"1.0.9", "1.0.10"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.5", "v1.0.6"},
  };
  for (const auto& [lower, higher] : ordered) {
    const auto a = SemanticVersion::parse(lower);
    const auto b = SemanticVersion::parse(higher);
    ASSERT_TRUE(a && b) << lower << " " << higher;
    EXPECT_LT(*a, *b) << lower << " < " << higher;
    EXPECT_GT(*b, *a) << higher << " > " << lower;
  }
}

TEST(SemanticVersionTest, BuildMetadataDoesNotCount) {
  EXPECT_EQ(*SemanticVersion::parse("1.0.5+abc"), *SemanticVersion::parse("1.0.5"));
  EXPECT_EQ(SemanticVersion::parse("1.2.3-rc.1+b7")->toString(), "1.2.3-rc.1+b7");
}

TEST(SemanticVersionTest, RefusesWhatIsNoVersion) {
  // Refused: too few or too many parts, leading zeros, empty identifiers, a non-numeric part and
  // any surrounding space.
  for (const auto* text : {"", "1", "1.0", "1.0.5.1", "01.0.0", "1.0.x", "1.0.0-", "1.0.0-01",
                           "1.0.0-a..b", "1.0.0+", " 1.0.0", "1.0.0 "}) {
    EXPECT_FALSE(SemanticVersion::parse(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace nerix::updater
