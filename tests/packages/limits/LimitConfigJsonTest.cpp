/*
 * Tests processLimits, which turns an optional JSON value into a LimitConfig plus an optional
 * defaults hash, along with limitConfigToJson and readLimitConfig. A client-form object keeps each
 * rule's own limits. A version-2 object with a defaultsHash member instead expands each rule's
 * overrides over the full LIMIT_KEYS base table. Malformed members are dropped piece by piece
 * instead of rejecting the whole configuration.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "limits/LimitConfigJson.hpp"
#include "limits/LimitKeys.hpp"
#include "limits/LimitResolution.hpp"

namespace nerix {
namespace {

// boost::json::parse throws on invalid text, so every input given here must be well-formed JSON.
ProcessedLimits processText(std::string_view text) {
  const auto value = boost::json::parse(text);
  return processLimits(&value);
}

// Every non-object value, and also the empty object, yields a default LimitConfig and no hash.
TEST(LimitConfigJson, AbsentNullAndNonObjectsGiveTheEmptyConfiguration) {
  const LimitConfig empty;
  EXPECT_EQ(processLimits(nullptr).config, empty);
  EXPECT_FALSE(processLimits(nullptr).defaultsHash);
  for (const auto* text : {"null", "[]", "\"rules\"", "42", "true", "{}"}) {
    const auto processed = processText(text);
    EXPECT_EQ(processed.config, empty) << text;
    EXPECT_FALSE(processed.defaultsHash) << text;
  }
}

TEST(LimitConfigJson, ReadsTheClientForm) {
  const auto processed = processText(R"({
    "version": 1,
    "traitDefinitions": [{"name": "premium"}],
    "rules": [
      {"id": "everyone", "limits": {"max_message_length": 4000}},
      {"id": "premium", "filters": {"traits": ["premium"], "guildFeatures": ["PARTNERED"]},
       "limits": {"max_guilds": 200, "max_bio_length": 500.5}}
    ]})");
  EXPECT_FALSE(processed.defaultsHash);
  const auto& config = processed.config;
  EXPECT_EQ(config.version, 1);
  EXPECT_EQ(boost::json::serialize(config.traitDefinitions), R"([{"name":"premium"}])");
  ASSERT_EQ(config.rules.size(), 2u);
  EXPECT_EQ(config.rules[0], (LimitRule{"everyone", std::nullopt, {{"max_message_length", 4000}}}));
  // The fractional 500.5 is stored as read; LimitResolution floors it only when the limit is
  // resolved.
  EXPECT_EQ(config.rules[1], (LimitRule{"premium",
                                        LimitFilters{{{"premium"}}, {{"PARTNERED"}}},
                                        {{"max_guilds", 200}, {"max_bio_length", 500.5}}}));
}

TEST(LimitConfigJson, MalformedMembersAreSkipped) {
  struct Case {
    const char* name;
    const char* limits;
    std::size_t rules;
    // std::less<> makes the map's lookup transparent, which matches the map type used in LimitRule
    // limits.
    std::map<std::string, double, std::less<>> firstLimits;
  };
  // A rule that is not an object is dropped while later rules survive. Non-number limit values are
  // dropped key by key, and 1e400 overflows to infinity but is kept. A bad limits member empties
  // the rule's limits. A bad filters member, a traits value that is not a list, or a non-string
  // element drops the whole rule, but null filters or lists keep it.
  const Case cases[] = {
      {"rules not a list", R"({"rules": {"id": "x"}})", 0, {}},
      {"rule not an object", R"({"rules": [1, "x", null, {"id": "ok"}]})", 1, {}},
      {"non-number values dropped key by key",
       R"({"rules": [{"id": "a", "limits": {"max_guilds": "500", "max_bio_length": null,
           "max_bookmarks": true, "max_relationships": [1], "max_message_length": 3000}}]})",
       1,
       {{"max_message_length", 3000}}},
      {"negative and huge values kept for resolution to skip",
       R"({"rules": [{"limits": {"max_guilds": -5, "max_bookmarks": 1e400}}]})",
       1,
       {{"max_bookmarks", std::numeric_limits<double>::infinity()}, {"max_guilds", -5}}},
      {"limits not an object", R"({"rules": [{"id": "a", "limits": [4000]}]})", 1, {}},
      {"filters not an object", R"({"rules": [{"filters": "premium", "limits": {}}]})", 0, {}},
      {"traits not a list", R"({"rules": [{"filters": {"traits": "premium"}}]})", 0, {}},
      {"traits not strings", R"({"rules": [{"filters": {"guildFeatures": ["A", 2]}}]})", 0, {}},
      {"null filters and lists",
       R"({"rules": [{"filters": {"traits": null}}, {"filters": null}]})",
       2,
       {}},
  };
  for (const auto& c : cases) {
    const auto config = processText(c.limits).config;
    ASSERT_EQ(config.rules.size(), c.rules) << c.name;
    if (c.rules > 0) {
      EXPECT_EQ(config.rules.front().limits, c.firstLimits) << c.name;
    }
  }
  // Members of the wrong type fall back to their defaults: version becomes 1, traitDefinitions
  // becomes empty and id becomes the empty string.
  const auto odd =
      processText(R"({"version": "2", "traitDefinitions": {}, "rules": [{"id": 7}]})").config;
  EXPECT_EQ(odd.version, 1);
  EXPECT_TRUE(odd.traitDefinitions.empty());
  EXPECT_EQ(odd.rules.at(0).id, "");
}

// In the wire form the rule's own limits member is ignored. Its limits become one entry per
// LIMIT_KEYS key at the base value, with the overrides laid on top.
TEST(LimitConfigJson, VersionTwoIsExpandedOverTheBaseTable) {
  const auto processed = processText(R"({
    "version": 2,
    "defaultsHash": "9f86d081",
    "traitDefinitions": ["premium"],
    "rules": [{"id": "premium", "filters": {"traits": ["premium"]},
               "overrides": {"max_bookmarks": 300}, "limits": {"max_guilds": 999}}]})");
  EXPECT_EQ(processed.defaultsHash, "9f86d081");
  const auto& config = processed.config;
  EXPECT_EQ(config.version, 2);
  EXPECT_EQ(boost::json::serialize(config.traitDefinitions), R"(["premium"])");
  ASSERT_EQ(config.rules.size(), 1u);
  const auto& rule = config.rules[0];
  EXPECT_EQ(rule.id, "premium");
  EXPECT_EQ(rule.filters, (LimitFilters{{{"premium"}}, std::nullopt}));
  ASSERT_EQ(rule.limits.size(), LIMIT_KEYS.size());
  for (const auto& definition : LIMIT_KEYS) {
    const double expected = definition.key == "max_bookmarks" ? 300 : definition.baseValue;
    EXPECT_EQ(rule.limits.at(std::string(definition.key)), expected) << definition.key;
  }
  EXPECT_EQ(resolveLimit(config, "max_bookmarks", 0, {{"premium"}, {}}), 300);
  // The 999 from the ignored limits member never applies, so max_guilds resolves to its base value
  // of 100.
  EXPECT_EQ(resolveLimit(config, "max_guilds", 0, {{"premium"}, {}}), 100);
}

TEST(LimitConfigJson, OnlyVersionTwoWithAHashIsTheWireForm) {
  // Without the hash, or with another version, the object is the client's form: its rules
  // carry no `limits`, so nothing is raised.
  for (const auto* text :
       {R"({"version": 2, "rules": [{"overrides": {"max_guilds": 5}}]})",
        R"({"version": 3, "defaultsHash": "h", "rules": [{"overrides": {}}]})"}) {
    const auto processed = processText(text);
    EXPECT_FALSE(processed.defaultsHash) << text;
    ASSERT_EQ(processed.config.rules.size(), 1u) << text;
    EXPECT_TRUE(processed.config.rules[0].limits.empty()) << text;
  }
  // Version 2.0 counts as 2, and a defaultsHash member that is null still selects expansion, even
  // though no hash is reported.
  const auto nullHash = processText(R"({"version": 2.0, "defaultsHash": null, "rules": [{}]})");
  EXPECT_FALSE(nullHash.defaultsHash);
  EXPECT_EQ(nullHash.config.rules.at(0).limits.size(), LIMIT_KEYS.size());
}

// Writing drops the infinite limit, so rule b's limits are cleared in the expected result. Keys
// appear in sorted map order, and Boost.JSON prints 500.5 as 5.005E2.
TEST(LimitConfigJson, ClientFormRoundTrips) {
  const LimitConfig config{
      2,
      boost::json::array{"premium"},
      {{"a",
        LimitFilters{{{"premium"}}, std::nullopt},
        {{"max_guilds", 200}, {"max_bio_length", 500.5}}},
       {"b", std::nullopt, {{"max_bookmarks", std::numeric_limits<double>::infinity()}}}}};
  const auto json = limitConfigToJson(config);
  EXPECT_EQ(boost::json::serialize(json),
            R"({"version":2,"traitDefinitions":["premium"],"rules":[{"id":"a","filters":)"
            R"({"traits":["premium"]},"limits":{"max_bio_length":5.005E2,"max_guilds":200}},)"
            R"({"id":"b","limits":{}}]})");
  auto expected = config;
  expected.rules[1].limits.clear();
  EXPECT_EQ(readLimitConfig(boost::json::parse(boost::json::serialize(json))), expected);
}

}  // namespace
}  // namespace nerix
