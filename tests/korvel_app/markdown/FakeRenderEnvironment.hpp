/*
 * Stands in for the client's state when markdown is rendered. It answers every RenderEnvironment
 * query from plain public maps, which the constructor fills and tests may change. Role 50 exists
 * in both guilds under different names, so a lookup that ignores the guild shows up as a wrong
 * name. RenderRig wires MessageRenderer and PlainTextRenderer to this state, to a ManualScheduler
 * fixed at NOW_MS and to a Berlin timestamp formatter. It also installs the Unicode emoji provider
 * for as long as the rig lives. settings() returns renderSettings as it is at each call, so a test
 * can change a setting between renders.
 */
#pragma once

#include <boost/json/serialize.hpp>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "lib/ManualScheduler.hpp"
#include "lib/markdown/MessageRenderer.hpp"
#include "lib/markdown/PlainTextRenderer.hpp"
#include "lib/markdown/RenderEnvironment.hpp"
#include "lib/markdown/TimestampFormatter.hpp"
#include "markdown_parser/EmojiProvider.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"

namespace nerix::test {

// The client's state as a render test sets it up: two guilds, their channels, users with and
// without nicknames, roles of the same id in both guilds, custom emoji and a DM.
class FakeRenderEnvironment final : public markdown::RenderEnvironment {
 public:
  // Channel ids 101 to 105 belong to LOUNGE and 201 to RETRO. Links such as /channels/100/101 in
  // the tests are built from these numbers.
  static constexpr std::uint64_t LOUNGE = 100;  // guild "Nerix Lounge"
  static constexpr std::uint64_t RETRO = 200;   // guild "Retro Computing"
  static constexpr std::uint64_t GENERAL = 101;
  static constexpr std::uint64_t VOICE = 102;
  static constexpr std::uint64_t LOCKED_VOICE = 103;
  static constexpr std::uint64_t INFO = 104;  // a category
  static constexpr std::uint64_t DOCS = 105;  // a link channel
  static constexpr std::uint64_t CHAT = 201;  // a text channel of RETRO
  static constexpr std::uint64_t DM = 500;

  // Role 51 has colour 0, which renders without a colour. LOCKED_VOICE is the voice channel whose
  // last field is false. The mention tests show it with a missingConnect dialog instead of a path.
  FakeRenderEnvironment() {
    users[Snowflake(1)] = "Ada";
    users[Snowflake(2)] = "Grace";
    nicks[{Snowflake(LOUNGE), Snowflake(1)}] = "Countess";
    roles[{Snowflake(LOUNGE), Snowflake(50)}] = markdown::RoleInfo{"mods", 0x1abc9c};
    roles[{Snowflake(RETRO), Snowflake(50)}] = markdown::RoleInfo{"collectors", 0xe91e63};
    roles[{Snowflake(LOUNGE), Snowflake(51)}] = markdown::RoleInfo{"plain", 0};
    using markdown::ChannelKind;
    channels[Snowflake(GENERAL)] = {"general", ChannelKind::Text, Snowflake(LOUNGE), true};
    channels[Snowflake(VOICE)] = {"Lobby", ChannelKind::Voice, Snowflake(LOUNGE), true};
    channels[Snowflake(LOCKED_VOICE)] = {"Stage", ChannelKind::Voice, Snowflake(LOUNGE), false};
    channels[Snowflake(INFO)] = {"Info", ChannelKind::Category, Snowflake(LOUNGE), true};
    channels[Snowflake(DOCS)] = {"docs", ChannelKind::Link, Snowflake(LOUNGE), true};
    channels[Snowflake(CHAT)] = {"chat", ChannelKind::Text, Snowflake(RETRO), true};
    // The DM channel has no guild, so nothing rendered in it can resolve a nickname or a role.
    channels[Snowflake(DM)] = {"Grace", ChannelKind::DM, std::nullopt, true};
    guilds[Snowflake(LOUNGE)] = {"Nerix Lounge", std::nullopt};
    guilds[Snowflake(RETRO)] = {"Retro Computing", std::nullopt};
    emojis[Snowflake(900)] = {"party", false, "Nerix Lounge"};
    emojis[Snowflake(901)] = {"dance", true, "Retro Computing"};
    // The own host and the service domain decide which links open without a warning. The invite
    // bases may carry a path, as "nerix.test/join" does. The theme bases list the hosts whose
    // "/theme/" links are themes.
    hosts.ownHost = "app.nerix.test";
    hosts.serviceDomain = "nerix.test";
    hosts.webHosts = {"nerix.test"};
    hosts.inviteBases = {"nrx.gg", "nerix.test/join"};
    hosts.themeBases = {"app.nerix.test", "nerix.test"};
  }

  // An unknown user gives nullopt even if a nickname is stored for it. The nickname wins only when
  // a guild is given and holds one for that user; otherwise the display name is returned. The
  // third argument is ignored.
  std::optional<std::string> userName(Snowflake userId, std::optional<Snowflake> guildId,
                                      std::optional<Snowflake>) const override {
    const auto user = users.find(userId);
    if (user == users.end()) return std::nullopt;
    if (guildId) {
      if (const auto nick = nicks.find({*guildId, userId}); nick != nicks.end()) {
        return nick->second;
      }
    }
    return user->second;
  }
  // Keyed by the pair, so the same role id in two guilds gives two different roles.
  std::optional<markdown::RoleInfo> role(Snowflake guildId, Snowflake roleId) const override {
    const auto found = roles.find({guildId, roleId});
    return found == roles.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<markdown::ChannelInfo> channel(Snowflake channelId) const override {
    const auto found = channels.find(channelId);
    return found == channels.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<markdown::GuildInfo> guild(Snowflake guildId) const override {
    const auto found = guilds.find(guildId);
    return found == guilds.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<markdown::CustomEmojiInfo> customEmoji(Snowflake emojiId) const override {
    const auto found = emojis.find(emojiId);
    return found == emojis.end() ? std::nullopt : std::optional(found->second);
  }
  // Builds the address from the id alone, whether or not the emoji is known. This is why unknown
  // custom emoji still get image addresses in the renders.
  std::string customEmojiUrl(Snowflake emojiId, bool animated, int size) const override {
    return "https://media.nerix.test/emojis/" + emojiId.toString() +
           ".webp?size=" + std::to_string(size) + (animated ? "&animated=true" : "");
  }
  // True only for channels a test has added to `moderated`.
  bool canManageMessages(Snowflake channelId) const override {
    return moderated.contains(channelId);
  }
  // Returns a copy each time. Code that read it earlier keeps the old values, so a test must
  // change renderSettings before the call that should see the change.
  markdown::RenderSettings settings() const override { return renderSettings; }
  markdown::LinkHosts linkHosts() const override { return hosts; }

  // Public so that tests can add, change or remove entries directly.
  std::map<Snowflake, std::string> users;
  std::map<std::pair<Snowflake, Snowflake>, std::string> nicks;
  std::map<std::pair<Snowflake, Snowflake>, markdown::RoleInfo> roles;
  std::map<Snowflake, markdown::ChannelInfo> channels;
  std::map<Snowflake, markdown::GuildInfo> guilds;
  std::map<Snowflake, markdown::CustomEmojiInfo> emojis;
  std::set<Snowflake> moderated;
  markdown::RenderSettings renderSettings;
  markdown::LinkHosts hosts;
};

// 2024-03-15 12:00:00 in Berlin (UTC+1).
inline constexpr std::int64_t NOW_MS = 1710500400000;

// The renderers over the fake state, on virtual time in Berlin, with the Unicode emoji known.
struct RenderRig {
  // The emoji provider is process-wide state. The destructor sets it back to null, so while two
  // rigs are alive at once, destroying either one leaves the other without Unicode emoji.
  RenderRig() { markdown::setEmojiProvider(markdown::UnicodeEmojis::makeProvider()); }
  ~RenderRig() { markdown::setEmojiProvider(nullptr); }

  // Renders and serializes the tree to compact JSON, which is the form the expected strings in the
  // tests are written in.
  std::string render(std::string_view content, const markdown::RenderOptions& options) const {
    return boost::json::serialize(renderer.render(content, options).toJson());
  }
  // Message content of #general in Nerix Lounge.
  markdown::RenderOptions message() const {
    // The jumbo-enabled standard context is the one in which lone emoji may be enlarged. Setting
    // both channel and guild makes mentions resolve as in #general.
    markdown::RenderOptions options;
    options.context = markdown::RenderContext::STANDARD_WITH_JUMBO;
    options.channelId = Snowflake(FakeRenderEnvironment::GENERAL);
    options.guildId = Snowflake(FakeRenderEnvironment::LOUNGE);
    return options;
  }

  // Members are initialized in declaration order. The environment, clock and timestamps must stay
  // above the two renderers, which are constructed from them.
  FakeRenderEnvironment environment;
  ManualScheduler clock{NOW_MS};
  markdown::TimestampFormatter timestamps{"Europe/Berlin"};
  markdown::MessageRenderer renderer{environment, clock, timestamps};
  markdown::PlainTextRenderer plainText{environment, clock, timestamps};
};

}  // namespace nerix::test
