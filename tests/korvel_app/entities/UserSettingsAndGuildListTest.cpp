/*
 * Tests the user settings store and the guild list ordering built on it. Settings arrive as
 * snake_case gateway payloads through updateUserSettings and are read back through camelCase
 * accessors. saveSettings applies a change locally, sends it in snake_case through a recording
 * Service double, and puts the old values back when that service throws. The guild list store
 * takes its guilds from a GuildStore and their order from the settings' guild folders, so the
 * tests change the settings and then call sortGuilds before reading the list.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <stdexcept>

#include "EntityJson.hpp"
#include "lib/ManualScheduler.hpp"
#include "lib/NerixError.hpp"
#include "stores/GuildListStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/UserSettingsStore.hpp"
#include "support/AwaitableRunner.hpp"
#include "support/StoreDoubles.hpp"

namespace nerix {
namespace {

// Records every saved change; fails with `failure` when set.
class RecordingSettingsService final : public UserSettingsStore::Service {
 public:
  // The changes are recorded before the failure check, so a failed save still shows up in `sent`;
  // the thrown NetworkError is what saveSettings receives as the failure.
  boost::asio::awaitable<void> patchSettings(boost::json::object changes) override {
    sent.push_back(std::move(changes));
    if (failure) throw NetworkError(*failure);
    co_return;
  }
  std::vector<boost::json::object> sent;
  std::optional<std::string> failure;
};

using boost::json::array;
using boost::json::object;

using test::id;

TEST(UserSettingsStoreTest, PayloadKeysBecomeCamelCaseAndValuesAreNormalised) {
  ManualScheduler clock;
  RecordingSettingsService service;
  UserSettingsStore settings(clock, service);
  // Before any payload arrives, the store is not hydrated and reports defaults: online status and
  // an afk timeout of 600.
  EXPECT_FALSE(settings.hydrated());
  EXPECT_EQ(settings.status(), "online");
  EXPECT_EQ(settings.afkTimeout(), 600);

  // Folder -1 lists guild 1, and folder 7 lists 2 then 1; the positions below flatten the folders
  // in order and keep the repeat, giving 1, 2, 1.
  settings.updateUserSettings(boost::json::parse(R"({
    "status": "idle", "developer_mode": true, "afk_timeout": 300,
    "guild_folders": [{"id": -1, "guild_ids": ["1"]}, {"id": 7, "name": "Work", "icon": "star",
                       "guild_ids": ["2", "1"]}],
    "custom_status": {"text": "  lunch  ", "emoji_name": " "},
    "trusted_domains": ["*"]})"));
  EXPECT_TRUE(settings.hydrated());
  EXPECT_EQ(settings.status(), "idle");
  EXPECT_TRUE(settings.developerMode());
  EXPECT_EQ(settings.afkTimeout(), 300);
  // A "*" among the trusted domains turns on trustAllDomains.
  EXPECT_TRUE(settings.trustAllDomains());
  EXPECT_EQ(settings.getGuildPositions(), (std::vector<Snowflake>{id("1"), id("2"), id("1")}));
  const auto folders = settings.guildFolders();
  // A folder without an icon gets "folder" and flags 0, while the folder that names "star" keeps
  // it.
  EXPECT_EQ(folders[0].icon, "folder");
  EXPECT_EQ(folders[0].flags, 0);
  EXPECT_EQ(folders[1].icon, "star");
  // The text is trimmed, a blank emoji name becomes null, and the keys come back camelCased
  // (emoji_name becomes emojiName).
  const auto& status = settings.customStatus().as_object();
  EXPECT_EQ(status.at("text"), "lunch");
  EXPECT_TRUE(status.at("emojiName").is_null());

  // A later partial update keeps what it does not name.
  settings.updateUserSettings(object{{"theme", "dark"}});
  EXPECT_EQ(settings.theme(), "dark");
  EXPECT_TRUE(settings.developerMode());
  EXPECT_TRUE(settings.trustAllDomains());
}

TEST(UserSettingsStoreTest, LocalesAndCustomStatusesNormalise) {
  // Each pair is an input and its expected result: an underscore becomes a dash, the language is
  // lowercased and a two-letter region uppercased. Empty input, one letter, a three-letter region
  // or a path all fall back to en-US.
  const std::vector<std::pair<std::string, std::string>> locales{
      {"en-US", "en-US"}, {"de", "de"},   {"pt_br", "pt-BR"},  {"ES-419", "es-419"},
      {"", "en-US"},      {"x", "en-US"}, {"en-USA", "en-US"}, {"../../etc", "en-US"}};
  for (const auto& [in, out] : locales) {
    EXPECT_EQ(UserSettingsStore::normalizeLocale(in), out) << in;
  }
  // `now` is in milliseconds; a status whose expiresAt lies before it becomes null, as does text
  // that is only blanks.
  const std::int64_t now = 1'700'000'000'000;
  EXPECT_TRUE(UserSettingsStore::normalizeCustomStatus(object{{"text", "  "}}, now).is_null());
  EXPECT_TRUE(UserSettingsStore::normalizeCustomStatus(
                  object{{"text", "x"}, {"expiresAt", "2000-01-01T00:00:00Z"}}, now)
                  .is_null());
  const auto kept = UserSettingsStore::normalizeCustomStatus(
      object{{"emojiId", " 5 "}, {"expiresAt", "2100-01-01T00:00:00Z"}}, now);
  // The emoji id is trimmed too, and an expiry after `now` keeps the status.
  EXPECT_EQ(kept.at("emojiId"), "5");
  const auto cut =
      UserSettingsStore::normalizeCustomStatus(object{{"text", std::string(200, 'a')}}, now);
  // 200 ASCII characters are cut to 128.
  EXPECT_EQ(cut.at("text").as_string().size(), 128u);
  // Cutting counts characters, not bytes.
  std::string accented;
  for (int i = 0; i < 130; ++i) accented += "é";
  const auto cutAccented =
      UserSettingsStore::normalizeCustomStatus(object{{"text", accented}}, now);
  // 130 copies of "é" are cut to 128 characters, and at two UTF-8 bytes each that gives 256 bytes.
  EXPECT_EQ(cutAccented.at("text").as_string().size(), 256u);
}

// Gives saveSettings an awaitable with a result, so testing::Started can run it and hold its value
// or its exception.
boost::asio::awaitable<int> saveAndAnswer(UserSettingsStore& settings, object changes) {
  co_await settings.saveSettings(std::move(changes));
  co_return 0;
}

TEST(UserSettingsStoreTest, SaveAppliesAtOnceAndRestoresOnFailure) {
  boost::asio::io_context io;
  ManualScheduler clock;
  RecordingSettingsService service;
  const auto& sent = service.sent;
  UserSettingsStore settings(clock, service);
  settings.updateUserSettings(object{{"status", "online"}});

  // Runs one save to completion on the io_context; the caller's get() rethrows a failure.
  auto save = [&](object changes) {
    testing::Started<int> started(io, saveAndAnswer(settings, std::move(changes)));
    testing::runUntil(io, nullptr, [&] { return started.done(); });
    return started;
  };
  auto ok = save(object{{"messageDisplayCompact", true}});
  ok.get();
  EXPECT_TRUE(settings.messageDisplayCompact());
  // The change shows locally and is sent with its key turned back into snake_case.
  EXPECT_EQ(sent.back(), (object{{"message_display_compact", true}}));

  // Once a failure is set, the service throws after recording. The status goes back to online,
  // while the compact setting from the earlier, successful save stays.
  service.failure = "503";
  auto failed = save(object{{"status", "dnd"}});
  EXPECT_THROW(failed.get(), std::runtime_error);
  EXPECT_EQ(settings.status(), "online");
  EXPECT_TRUE(settings.messageDisplayCompact());
}

// Members are initialised in declaration order, so guilds and settings exist before list is built
// with references to both.
class GuildListStoreTest : public ::testing::Test {
 protected:
  // A guild appears in the list only after it is both created in the GuildStore and handed to the
  // list by id.
  void addGuild(const std::string& guildId, const std::string& name) {
    guilds.handleGuildCreate(object{{"id", guildId}, {"name", name}, {"roles", array{}}});
    list.handleGuild(id(guildId));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& guild : list.guilds()) out.push_back(guild->name());
    return out;
  }

  ManualScheduler clock;
  testing::RecordingNavigator navigator;
  RecordingSettingsService service;
  GuildStore guilds{testing::localInstance(), navigator};
  UserSettingsStore settings{clock, service};
  GuildListStore list{guilds, settings};
};

TEST_F(GuildListStoreTest, FolderOrderFirstThenNamesInCollationOrder) {
  addGuild("1", "beta");
  addGuild("2", "Alpha");
  addGuild("3", "Äpfel");
  addGuild("4", "zulu");
  addGuild("5", "Chess");
  // With no folders, the names sort by collation: case is ignored and Ä sorts next to A, so Äpfel
  // follows Alpha instead of landing after zulu.
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Äpfel", "beta", "Chess", "zulu"}));

  // A guild in two folders sorts by its first place.
  settings.updateUserSettings(boost::json::parse(R"({"guild_folders": [
    {"id": -1, "guild_ids": ["4"]}, {"id": 7, "guild_ids": ["1", "4", "99"]},
    {"id": 8, "guild_ids": ["98"]}]})"));
  // Guilds in folders come first, by their first position (4 at 0, then 1). The rest follow by
  // name. Ids 98 and 99 name no known guild and take no place.
  list.sortGuilds();
  EXPECT_EQ(names(), (std::vector<std::string>{"zulu", "beta", "Alpha", "Äpfel", "Chess"}));

  // Folder -1's guild comes out as a plain guild entry, and folder 7 groups its known guilds in
  // folder order. zulu therefore appears both at the top and inside folder 7.
  const auto organized = list.getOrganizedGuildList();
  ASSERT_EQ(organized.size(), 2u);  // the empty folder 8 is left out
  EXPECT_EQ(organized[0].type, GuildListStore::Entry::Type::Guild);
  EXPECT_EQ(organized[0].guild->name(), "zulu");
  EXPECT_EQ(organized[1].type, GuildListStore::Entry::Type::Folder);
  EXPECT_EQ(organized[1].folder.id, 7);
  ASSERT_EQ(organized[1].guilds.size(), 2u);
  EXPECT_EQ(organized[1].guilds[0]->name(), "beta");
  EXPECT_EQ(organized[1].guilds[1]->name(), "zulu");
}

}  // namespace
}  // namespace nerix
