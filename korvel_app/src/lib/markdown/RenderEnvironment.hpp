#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "snowflake/Snowflake.hpp"

namespace nerix::markdown {

// The kinds of channel a mention or a link can name.
enum class ChannelKind : std::uint8_t {
  Text,
  Voice,
  Link,
  Category,
  DM,
  GroupDM,
  PersonalNotes,
  Other,
};

// The user's settings that change how content shows.
struct RenderSettings {
  // 0 always, 1 on click, 2 for moderators (MANAGE_MESSAGES in the channel).
  int renderSpoilers = 1;
  bool animateEmoji = true;
  bool messageDisplayCompact = false;
  bool developerMode = false;
  // Domains opened without a warning; "*" trusts every domain, "*.x" x and its sub-domains.
  std::vector<std::string> trustedDomains;
  // BCP 47 ("en-US", "de").
  std::string locale = "en-US";
  // 0 the locale's default, 1 twelve-hour, 2 twenty-four-hour clock.
  int timeFormat = 0;
};

// The hosts links are judged by. Hosts are lower-case ASCII (IDNA), without port.
struct LinkHosts {
  // The client's own host: its links are trusted, its "/channels/" and "/invite/" paths are the
  // client's own.
  std::string ownHost;
  // The service's domain: it and its sub-domains are trusted.
  std::string serviceDomain;
  // Further hosts whose "/channels/" paths are the client's (the marketing site).
  std::vector<std::string> webHosts;
  // Invite address bases: host and optional path prefix ("nerix.gg", "nerix.app/invite").
  std::vector<std::string> inviteBases;
  // Where themes are shared: the web application's and the marketing site's host and path.
  std::vector<std::string> themeBases;
  // The application's own link scheme.
  std::string appScheme = "nerix";
};

struct RoleInfo {
  std::string name;
  std::uint32_t color = 0;  // 0xRRGGBB; 0 is no colour
};

struct ChannelInfo {
  // The name, or for private channels their display name.
  std::string name;
  ChannelKind kind = ChannelKind::Other;
  std::optional<Snowflake> guildId;
  // The current user may join it (voice channels).
  bool canConnect = true;
};

struct GuildInfo {
  std::string name;
  std::optional<std::string> iconUrl;
};

struct CustomEmojiInfo {
  std::string name;
  bool animated = false;
  std::optional<std::string> guildName;
};

// What rendering reads about the client's state: names, colours, channels and guilds, custom
// emoji, permissions and the user's settings. Implemented over the stores; tests give their own.
class RenderEnvironment {
 public:
  virtual ~RenderEnvironment() = default;

  // The name a user goes by in a guild (the member's nickname) or a channel, else the display
  // name; none for an unknown user.
  virtual std::optional<std::string> userName(Snowflake userId, std::optional<Snowflake> guildId,
                                              std::optional<Snowflake> channelId) const = 0;
  virtual std::optional<RoleInfo> role(Snowflake guildId, Snowflake roleId) const = 0;
  virtual std::optional<ChannelInfo> channel(Snowflake channelId) const = 0;
  virtual std::optional<GuildInfo> guild(Snowflake guildId) const = 0;
  // A custom emoji known to the client, with its current name and animation.
  virtual std::optional<CustomEmojiInfo> customEmoji(Snowflake emojiId) const = 0;
  // The image of a custom emoji at `size` pixels, lossless; animated or not.
  virtual std::string customEmojiUrl(Snowflake emojiId, bool animated, int size) const = 0;
  // MANAGE_MESSAGES in the channel.
  virtual bool canManageMessages(Snowflake channelId) const = 0;
  virtual RenderSettings settings() const = 0;
  virtual LinkHosts linkHosts() const = 0;
};

}  // namespace nerix::markdown
