/*
 * Tests LimitResolver against FakeClientState, an in-memory state that sources() turns into the
 * resolver's lookup callbacks. The fixture seeds two rules, two guilds and two channels. Each test
 * then edits the state between calls. The callbacks capture the state's this pointer, so edits
 * made after the resolver is built are still seen. The expected numbers show how the sources rank:
 * a developer override beats a trait rule, a zero record value counts as unset, query fields
 * replace the user's or the selection's, and with nothing set the base values and
 * USER_LIMIT_FALLBACKS apply.
 */
#include <gtest/gtest.h>

#include "limits/LimitResolver.hpp"

namespace nerix {
namespace {

// Stands in for the user, guild, channel and selection stores.
struct FakeClientState {
  LimitConfig config;
  std::map<std::string, double, std::less<>> overrides;
  std::vector<std::string> userTraits;
  std::map<std::string, double, std::less<>> userValues;
  std::map<std::string, std::vector<std::string>, std::less<>> guildFeatures;
  std::map<std::string, std::string, std::less<>> channelGuilds;
  std::optional<std::string> selectedChannel;
  std::optional<std::string> selectedGuild;

  // Returns the callbacks in the order the LimitSources aggregate takes them: config, override
  // lookup, user traits, user record values, guild features by id, selected channel,
  // channel-to-guild lookup, selected guild. Each lambda captures this and reads the fields at
  // call time, so this state must outlive any resolver built from it.
  LimitSources sources() {
    // Generic over the maps below: a miss gives nullopt and a hit gives an optional holding a copy
    // of the value. The std::less<> comparator lets find take a string_view without building a
    // std::string.
    const auto lookup = [](const auto& map, std::string_view key) {
      const auto found = map.find(key);
      return found == map.end() ? std::nullopt : std::optional(found->second);
    };
    return {
        [this]() -> const LimitConfig& { return config; },
        [this, lookup](std::string_view key) { return lookup(overrides, key); },
        [this] { return userTraits; },
        [this, lookup](std::string_view key) { return lookup(userValues, key); },
        [this, lookup](std::string_view id) {
          // An id with no entry gives an empty feature list rather than nullopt.
          return lookup(guildFeatures, id).value_or(std::vector<std::string>());
        },
        [this] { return selectedChannel; },
        [this, lookup](std::string_view id) { return lookup(channelGuilds, id); },
        [this] { return selectedGuild; },
    };
  }
};

LimitRule rule(std::string key, double value, LimitFilters filters) {
  // List-initialisation runs left to right, so key is copied into the rule's name before it is
  // moved into the value map, and both end up holding the text.
  return {key, std::move(filters), {{std::move(key), value}}};
}

class LimitResolverTest : public ::testing::Test {
 protected:
  // Guild 10 has PARTNERED and guild 20 has no features. Channel 100 maps to guild 10 and channel
  // 200 to guild 20, so the 4000 message-length rule matches only when the context ends up on
  // guild 10.
  void SetUp() override {
    state.config.rules = {
        rule("max_guilds", 200, {{{"premium"}}, std::nullopt}),
        rule("max_message_length", 4000, {std::nullopt, {{"PARTNERED"}}}),
    };
    state.guildFeatures = {{"10", {"PARTNERED"}}, {"20", {}}};
    state.channelGuilds = {{"100", "10"}, {"200", "20"}};
  }

  FakeClientState state;
  // state is declared first, so it is constructed before this initialiser calls sources(). SetUp
  // fills state later, and the resolver still sees that data through the captured pointer.
  LimitResolver resolver{state.sources()};
};

TEST_F(LimitResolverTest, TraitsComeFromTheQueryOrTheCurrentUser) {
  // No traits yet, so the premium rule does not match and the base value 100 comes back.
  EXPECT_EQ(resolver.resolve("max_guilds", 0), 100);
  // The empty trait is ignored and "premium" alone switches the 200 rule on.
  state.userTraits = {"", "premium"};
  EXPECT_EQ(resolver.resolve("max_guilds", 0), 200);
  // A trait list given in the query replaces the user's traits instead of adding to them, so an
  // empty list drops premium again.
  EXPECT_EQ(resolver.resolve("max_guilds", 0, {.traits = std::vector<std::string>{}}), 100);
  // buildContext drops empty trait strings, leaving only "a".
  EXPECT_EQ(resolver.buildContext({.traits = std::vector<std::string>{"", "a"}}).traits,
            (std::set<std::string, std::less<>>{"a"}));
}

TEST_F(LimitResolverTest, GuildFeaturesFollowTheQueryThenTheSelection) {
  struct Case {
    const char* name;
    LimitQuery query;
    std::optional<std::string> selectedChannel;
    std::optional<std::string> selectedGuild;
    double expected;
  };
  // Precedence traced through the cases. A query guildId wins, and an empty one means no guild.
  // Otherwise the selected channel decides, even when a guild is also selected. Channel 300 is in
  // no map, so it gives no guild at all. Features given in the query beat guild 20's empty list.
  // 2000 is the value without the PARTNERED rule.
  const Case cases[] = {
      {"nothing selected", {}, std::nullopt, std::nullopt, 2000},
      {"selected guild", {}, std::nullopt, "10", 4000},
      {"selected channel's guild wins", {}, "200", "10", 2000},
      {"selected channel in a partnered guild", {}, "100", std::nullopt, 4000},
      {"private channel has no guild", {}, "300", "10", 2000},
      {"named guild", {.guildId = "10"}, "200", std::nullopt, 4000},
      {"empty guild id is no guild", {.guildId = ""}, "100", "10", 2000},
      {"given features win",
       {.guildId = "20", .guildFeatures = std::vector<std::string>{"PARTNERED"}},
       std::nullopt,
       std::nullopt,
       4000},
  };
  // Both selections are overwritten on every case, so no case inherits the previous case's
  // selection.
  for (const auto& c : cases) {
    state.selectedChannel = c.selectedChannel;
    state.selectedGuild = c.selectedGuild;
    EXPECT_EQ(resolver.resolve("max_message_length", 0, c.query), c.expected) << c.name;
  }
}

TEST_F(LimitResolverTest, DeveloperOverrideWinsUnchanged) {
  state.userTraits = {"premium"};
  // max_bio_length has no rule, yet its override is returned as it stands, fraction included.
  state.overrides = {{"max_guilds", 5}, {"max_bio_length", 12.5}};
  EXPECT_EQ(resolver.resolve("max_guilds", 0), 5);
  EXPECT_EQ(resolver.resolve("max_bio_length", 0), 12.5);
  // The per-user getter sees the override too, ranking it above the premium rule's 200.
  EXPECT_EQ(resolver.maxGuilds(), 5);
}

TEST_F(LimitResolverTest, PerUserReadsPreferTheRecordValue) {
  // With no record values and no traits, the getters return the base value and the fixed
  // attachment size.
  EXPECT_EQ(resolver.maxGuilds(), 100);
  EXPECT_EQ(resolver.maxAttachmentFileSize(), 26214400);
  state.userValues = {{"max_guilds", 0}, {"max_bio_length", 190}};
  state.userTraits = {"premium"};
  // Because zero is treated as unset, the premium rule's 200 applies, while the record's 190 for
  // the bio length is taken as it is.
  EXPECT_EQ(resolver.maxGuilds(), 200);  // a zero record value counts as unset
  EXPECT_EQ(resolver.maxBioLength(), 190);
  EXPECT_EQ(resolver.maxPrivateChannels(), 250);
}

TEST_F(LimitResolverTest, WithoutAnyStateTheBaseTableAndFallbacksApply) {
  // Default-constructed LimitSources holds no callbacks, and the resolver must still answer from
  // its own tables.
  const LimitResolver empty{LimitSources{}};
  for (const auto& [key, fallback] : USER_LIMIT_FALLBACKS) {
    EXPECT_EQ(empty.currentUserLimit(key), fallback) << key;
  }
  EXPECT_EQ(empty.resolve("max_guilds", 0), 100);  // no sources: base values
  // A key with neither a base value nor a fallback gives 0.
  EXPECT_EQ(empty.currentUserLimit("not_a_limit"), 0);
}

TEST_F(LimitResolverTest, BatchReadUsesGivenThenUserFallbacksThenZero) {
  state.userTraits = {"premium"};
  const std::vector<std::string> keys{"max_guilds", "unknown_a", "unknown_b", "max_bookmarks"};
  // Per key: unknown_b takes the caller's default 9, unknown_a has no default and gets 0,
  // max_guilds resolves to 200 through premium, and max_bookmarks takes its user fallback 50.
  const auto values = resolver.resolveBatch(keys, {{"unknown_b", 9}});
  EXPECT_EQ(values,
            (std::map<std::string, double, std::less<>>{
                {"max_guilds", 200}, {"unknown_a", 0}, {"unknown_b", 9}, {"max_bookmarks", 50}}));
}

}  // namespace
}  // namespace nerix
