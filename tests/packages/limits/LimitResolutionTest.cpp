/*
 * Tests resolveLimit. It starts from the key's base value in LIMIT_KEYS, or the caller's fallback
 * when the key is unknown. Each rule whose filters match the context may then raise the value with
 * a finite, non-negative entry; the largest candidate wins and is floored. Guild-scoped keys keep
 * their base value, and rule order makes no difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "limits/LimitKeys.hpp"
#include "limits/LimitResolution.hpp"

namespace nerix {
namespace {

// The fallback is returned only for keys that are not in LIMIT_KEYS.
constexpr double FALLBACK = -1;
constexpr double INF = std::numeric_limits<double>::infinity();

// With nullopt filters the rule matches every context.
LimitRule rule(std::map<std::string, double, std::less<>> limits,
               std::optional<LimitFilters> filters = std::nullopt) {
  return {"rule", std::move(filters), std::move(limits)};
}

// This helper requires only the listed traits and places no requirement on guild features.
LimitFilters traits(std::vector<std::string> listed) {
  return {std::move(listed), std::nullopt};
}

// findLimitKey is checked by address, so it must return a pointer into LIMIT_KEYS itself and
// nullptr for an unknown name.
TEST(LimitKeys, BaseTableIsCompleteAndCanonical) {
  EXPECT_EQ(LIMIT_KEYS.size(), 45u);
  EXPECT_EQ(LIMIT_KEYS.front().key, "avatar_max_size");
  EXPECT_EQ(LIMIT_KEYS.back().key, "sticker_max_size");
  for (const auto& definition : LIMIT_KEYS) {
    EXPECT_EQ(findLimitKey(definition.key), &definition);
    EXPECT_NE(std::find(LIMIT_CATEGORIES.begin(), LIMIT_CATEGORIES.end(), definition.category),
              LIMIT_CATEGORIES.end())
        << definition.key;
  }
  const auto* attachment = findLimitKey("max_attachment_file_size");
  ASSERT_NE(attachment, nullptr);
  EXPECT_EQ(attachment->scope, LimitScope::Both);
  EXPECT_EQ(attachment->unit, LimitUnit::Bytes);
  EXPECT_EQ(attachment->baseValue, 26214400);
  EXPECT_EQ(attachment->category, "files");
  EXPECT_EQ(findLimitKey("max_stickers"), nullptr);
}

TEST(LimitResolution, WithoutRulesEveryKeyHasItsBaseValue) {
  const LimitConfig empty;
  EXPECT_EQ(resolveLimit(empty, "max_message_length", FALLBACK, {}), 2000);
  EXPECT_EQ(resolveLimit(empty, "feature_custom_notification_sounds", FALLBACK, {}), 1);
  for (const auto& definition : LIMIT_KEYS) {
    EXPECT_EQ(resolveLimit(empty, definition.key, FALLBACK, {}), definition.baseValue);
  }
  EXPECT_EQ(resolveLimit(empty, "not_a_limit", 7, {}), 7);
}

// The result is the maximum of the base and every valid rule value: rules of 3000, 5000 and 4000
// give 5000, while 1000 stays below the base of 2000. The value 500.7 floors to 500. A negative,
// infinite or NaN value is skipped on its own, without discarding the rule's other keys.
TEST(LimitResolution, RulesOnlyRaiseUserLimits) {
  struct Case {
    const char* name;
    std::vector<LimitRule> rules;
    std::string key;
    double expected;
  };
  const Case cases[] = {
      {"raise applies to everybody",
       {rule({{"max_message_length", 4000}})},
       "max_message_length",
       4000},
      {"lower has no effect", {rule({{"max_message_length", 1000}})}, "max_message_length", 2000},
      {"largest of several wins",
       {rule({{"max_message_length", 3000}}), rule({{"max_message_length", 5000}}),
        rule({{"max_message_length", 4000}})},
       "max_message_length",
       5000},
      {"guild scope keeps its base",
       {rule({{"max_guild_emojis_static", 500}})},
       "max_guild_emojis_static",
       50},
      {"fraction rounds down", {rule({{"max_bio_length", 500.7}})}, "max_bio_length", 500},
      {"toggle switched on", {rule({{"feature_early_access", 1}})}, "feature_early_access", 1},
      {"negative is skipped", {rule({{"max_bookmarks", -300}})}, "max_bookmarks", 50},
      {"infinity is skipped", {rule({{"max_bookmarks", INF}})}, "max_bookmarks", 50},
      {"not a number is skipped", {rule({{"max_bookmarks", std::nan("")}})}, "max_bookmarks", 50},
      {"one bad value leaves the others",
       {rule({{"max_bookmarks", -INF}, {"max_guilds", 200}})},
       "max_guilds",
       200},
      {"unknown key keeps the fallback", {rule({{"not_a_limit", 9}})}, "not_a_limit", FALLBACK},
  };
  for (const auto& c : cases) {
    const LimitConfig config{1, {}, c.rules};
    EXPECT_EQ(resolveLimit(config, c.key, FALLBACK, {}), c.expected) << c.name;
  }
}

// A rule matches only when the context holds every listed trait and every listed guild feature.
// premium, staff and other match both trait rules, so the largest value, 300, wins. staff alone
// matches neither, so the base of 100 applies. An empty trait vector matches even an empty
// context.
TEST(LimitResolution, FiltersNeedEveryListedTraitAndFeature) {
  const LimitConfig config{
      1,
      {},
      {rule({{"max_guilds", 200}}, traits({"premium"})),
       rule({{"max_guilds", 300}}, traits({"premium", "staff"})),
       rule({{"max_message_length", 4000}}, LimitFilters{{}, {{"PARTNERED"}}}),
       rule({{"max_bookmarks", 70}}, LimitFilters{std::vector<std::string>{}, std::nullopt})}};
  struct Case {
    LimitContext context;
    double guilds;
    double messageLength;
  };
  const Case cases[] = {
      {{}, 100, 2000},
      {{{"premium"}, {}}, 200, 2000},
      {{{"staff"}, {}}, 100, 2000},
      {{{"premium", "staff", "other"}, {}}, 300, 2000},
      {{{}, {"PARTNERED"}}, 100, 4000},
      {{{"premium"}, {"PARTNERED", "VERIFIED"}}, 200, 4000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveLimit(config, "max_guilds", FALLBACK, c.context), c.guilds);
    EXPECT_EQ(resolveLimit(config, "max_message_length", FALLBACK, c.context), c.messageLength);
    // An empty list of traits matches anything.
    EXPECT_EQ(resolveLimit(config, "max_bookmarks", FALLBACK, c.context), 70);
  }
}

// The context {a, b} matches all three rules, and taking the maximum of 2000, 1500 and 1800 gives
// 2000 in either order.
TEST(LimitResolution, RuleOrderDoesNotChangeTheResult) {
  std::vector<LimitRule> rules{rule({{"max_relationships", 2000}}, traits({"a", "b"})),
                               rule({{"max_relationships", 1500}}),
                               rule({{"max_relationships", 1800}}, traits({"a"}))};
  const LimitContext context{{"a", "b"}, {}};
  const LimitConfig forward{1, {}, rules};
  std::reverse(rules.begin(), rules.end());
  const LimitConfig backward{1, {}, rules};
  EXPECT_EQ(resolveLimit(forward, "max_relationships", FALLBACK, context), 2000);
  EXPECT_EQ(resolveLimit(backward, "max_relationships", FALLBACK, context), 2000);
}

}  // namespace
}  // namespace nerix
