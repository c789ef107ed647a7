// Message content rendered by the client core from what READY put into its stores.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <memory>
#include <string>

#include "ClientCore.hpp"
#include "EntityJson.hpp"
#include "constants/ChannelTypes.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ManualScheduler.hpp"
#include "lib/markdown/MessageRenderer.hpp"
#include "lib/markdown/PlainTextRenderer.hpp"
#include "markdown_parser/EmojiProvider.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"

namespace nerix {
namespace {

using boost::json::array;
using boost::json::object;

// A role payload whose color is an integer, e.g. 0x1abc9c, which shows up as "#1abc9c" in the
// rendered mention.
object role(const std::string& id, const std::string& name, int color, int position) {
  return object{
      {"id", id},           {"name", name},   {"color", color},     {"position", position},
      {"permissions", "0"}, {"hoist", false}, {"mentionable", true}};
}

// Like guildEntryJson, but channels and members are given and the owner is 9.
object guild(const std::string& id, const std::string& name, array roles, array channels,
             array members, array emojis) {
  return object{{"id", id},
                {"properties", object{{"id", id}, {"name", name}, {"owner_id", "9"}}},
                {"roles", std::move(roles)},
                {"channels", std::move(channels)},
                {"members", std::move(members)},
                {"emojis", std::move(emojis)},
                {"stickers", array{}},
                {"joined_at", "2024-01-01T00:00:00.000Z"},
                {"unavailable", false}};
}

// Builds a ClientCore, sets its endpoints and dispatches one READY carrying two guilds, so each
// test renders against the same filled stores.
class RenderThroughStoresTest : public ::testing::Test {
 protected:
  RenderThroughStoresTest() {
    // The emoji provider is global; the destructor resets it to null so it does not outlive this
    // fixture.
    markdown::setEmojiProvider(markdown::UnicodeEmojis::makeProvider());
    RuntimeConfig config;
    // The expected output ties these to the renderer: media host in emoji image URLs, web app host
    // in jump links, invite host for invite links.
    config.apiEndpoint = "https://nerix.test/api";
    config.mediaEndpoint = "https://media.nerix.test";
    config.webAppEndpoint = "https://app.nerix.test";
    config.inviteEndpoint = "https://nrx.gg";
    core.runtimeConfig().applySnapshot(config);
    context.lastReadySessionId = &lastSessionId;

    auto grace = test::memberJson("2", "grace");
    grace["nick"] = "Countess";
    // Guild 100 has role 70 "mods", text channel 101, voice channel 102, members me and grace
    // (nick Countess) and animated emoji 900; guild 200 has only its everyone role.
    array lounge{
        guild("100", "Nerix Lounge",
              array{role("100", "@everyone", 0, 0), role("70", "mods", 0x1abc9c, 1)},
              array{test::channelJson("101", ChannelTypes::GUILD_TEXT, "", 1, "general"),
                    test::channelJson("102", ChannelTypes::GUILD_VOICE, "", 2, "Lobby")},
              array{test::memberJson("1", "me"), std::move(grace)},
              array{object{{"id", "900"}, {"name", "party"}, {"animated", true}}}),
        guild("200", "Retro", array{role("200", "@everyone", 0, 0)}, array{}, array{}, array{})};
    // The settings trust *.example.com, which lets the docs.example.com link open directly, while
    // example.org gets a warning.
    const bool ready = core.dispatcher().dispatch(
        "READY",
        object{{"session_id", "s1"},
               {"user", test::userJson("1", "me")},
               {"users", array{test::userJson("2", "grace")}},
               {"guilds", std::move(lounge)},
               {"user_settings",
                object{{"render_spoilers", 0}, {"trusted_domains", array{"*.example.com"}}}},
               {"auth_session_id_hash", "hash"}},
        context);
    EXPECT_TRUE(ready);
  }
  ~RenderThroughStoresTest() override { markdown::setEmojiProvider(nullptr); }

  // Options for a message in channel 101 of guild 100.
  markdown::RenderOptions generalMessage() const {
    markdown::RenderOptions options;
    options.context = markdown::RenderContext::STANDARD_WITH_JUMBO;
    options.channelId = Snowflake(101);
    options.guildId = Snowflake(100);
    return options;
  }

  boost::asio::io_context loop;
  ManualScheduler scheduler;
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  ClientCore core{loop, scheduler, *storage, nullptr, ClientCore::Options{}};
  std::optional<std::string> lastSessionId;
  DispatchContext context;
};

TEST_F(RenderThroughStoresTest, MentionsEmojiSpoilersAndLinksComeFromTheStores) {
  // The user looks at another guild: the message's own guild still decides its roles.
  core.selectedGuild().selectGuild(Snowflake(200));
  const auto rendered = core.messageRenderer().render(
      "<@&70> <@2> <#101> <#102> <:party:900> ||https://docs.example.com|| "
      "https://app.nerix.test/channels/100/101",
      generalMessage());
  // Expected: role mention with its color, user mention by guild nick, text channel with a path,
  // voice channel with a missingConnect dialog, the emoji with media URLs at 96 and 240 px, the
  // trusted link inside the spoiler, and the instance's own link as a jump to general.
  EXPECT_EQ(
      boost::json::serialize(rendered.toJson()),
      R"({"c":[{"t":"mention","k":"role","v":"@mods","color":"#1abc9c"}," ",)"
      R"({"t":"mention","k":"user","v":"@Countess","id":"2"}," ",)"
      R"({"t":"mention","k":"channel","v":"general","id":"101","kind":"text","path":"/channels/100/101"}," ",)"
      R"({"t":"mention","k":"channel","v":"Lobby","id":"102","kind":"voice","dialog":"missingConnect"}," ",)"
      R"({"t":"emoji","v":":party:","id":"900",)"
      R"("src":"https://media.nerix.test/emojis/900.webp?width=96&height=96&quality=lossless&animated=true",)"
      R"("big":"https://media.nerix.test/emojis/900.webp?width=240&height=240&quality=lossless&animated=true",)"
      R"("anim":true,"guild":"Nerix Lounge"}," ",)"
      R"({"t":"spoiler","c":[{"t":"link","href":"https://docs.example.com/","c":["https://docs.example.com/"],"do":"open"}],"open":true,"g":"https://docs.example.com"}," ",)"
      R"({"t":"jump","href":"https://app.nerix.test/channels/100/101","path":"/channels/100/101","label":"Jump to general","place":{"name":"Nerix Lounge"},"channel":{"name":"general","kind":"text"}}]})");
}

TEST_F(RenderThroughStoresTest, PlainTextUsesTheSameNames) {
  markdown::PlainTextOptions options;
  options.channelId = Snowflake(101);
  // preserveMarkdown keeps the ** markers, while mentions become plain names and the channel gains
  // a #.
  options.preserveMarkdown = true;
  EXPECT_EQ(core.plainTextRenderer().render("**<@2>** pinged <@&70> in <#101> <:party:900>",
                                            markdown::STANDARD_FLAGS, options),
            "**@Countess** pinged @mods in #general :party:");
}

TEST_F(RenderThroughStoresTest, LinksOfTheInstanceAreJudgedByItsHosts) {
  const auto options = generalMessage();
  const auto& renderer = core.messageRenderer();
  // The invite host gives Invite; another host of the instance opens; an untrusted host warns; a
  // link to channel 555, not in guild 100, is ChannelAccessDenied.
  EXPECT_EQ(renderer.decideLink("https://nrx.gg/abc", options).link.action,
            markdown::LinkAction::Invite);
  EXPECT_EQ(renderer.decideLink("https://cdn.nerix.test/x", options).link.action,
            markdown::LinkAction::Open);
  EXPECT_EQ(renderer.decideLink("https://example.org/", options).link.action,
            markdown::LinkAction::Warn);
  EXPECT_EQ(renderer.decideLink("https://app.nerix.test/channels/100/555/1", options).link.action,
            markdown::LinkAction::ChannelAccessDenied);
}

}  // namespace
}  // namespace nerix
