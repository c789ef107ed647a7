/*
 * Answers the markdown renderer's lookups from the application's stores: user names, roles,
 * channels, guilds, custom emoji, a permission check, the user's settings and the instance's
 * hosts. Each entity lookup returns an empty optional when its store does not know the id, and the
 * renderer decides what to draw instead. Channel kinds are mapped from the numeric channel type.
 * Settings and hosts are assembled anew on each call from the current store values.
 */
#include "stores/StoreRenderEnvironment.hpp"

#include <boost/url/parse.hpp>

#include "constants/ChannelTypes.hpp"
#include "constants/Permissions.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/EmojiStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/PermissionStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/UserSettingsStore.hpp"
#include "stores/UserStore.hpp"
#include "utils/NicknameUtils.hpp"

namespace nerix {

namespace {

using markdown::ChannelKind;

// Any channel type not listed here maps to Other.
ChannelKind kindOf(std::int32_t type) {
  switch (type) {
    case ChannelTypes::GUILD_TEXT:
      return ChannelKind::Text;
    case ChannelTypes::GUILD_VOICE:
      return ChannelKind::Voice;
    case ChannelTypes::GUILD_LINK:
      return ChannelKind::Link;
    case ChannelTypes::GUILD_CATEGORY:
      return ChannelKind::Category;
    case ChannelTypes::DM:
      return ChannelKind::DM;
    case ChannelTypes::GROUP_DM:
      return ChannelKind::GroupDM;
    case ChannelTypes::DM_PERSONAL_NOTES:
      return ChannelKind::PersonalNotes;
    default:
      return ChannelKind::Other;
  }
}

// Host and path of an address, without scheme, port or trailing "/" ("nerix.app/invite").
std::string hostAndPath(std::string_view url) {
  // Only an absolute URI with an authority yields a result. A relative or unparsable address gives
  // an empty string, which callers skip.
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority()) return {};
  std::string out(parsed->host_address());
  std::string path(parsed->encoded_path());
  while (!path.empty() && path.back() == '/') path.pop_back();
  return out + path;
}

std::string hostOf(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  // Follows the same rules as hostAndPath but keeps only the host, and is empty for an address
  // without an authority.
  return parsed && parsed->has_authority() ? std::string(parsed->host_address()) : std::string();
}

int integerSetting(const UserSettingsStore& settings, std::string_view name, int fallback) {
  const auto& value = settings.get(name);
  // Both signed and unsigned JSON integers are accepted. A missing value, or one of any other
  // type, yields the fallback.
  if (value.is_int64()) return static_cast<int>(value.get_int64());
  if (value.is_uint64()) return static_cast<int>(value.get_uint64());
  return fallback;
}

bool booleanSetting(const UserSettingsStore& settings, std::string_view name, bool fallback) {
  const auto& value = settings.get(name);
  // Only a JSON boolean is read. Anything else, including a missing value, keeps the fallback.
  return value.is_bool() ? value.get_bool() : fallback;
}

}  // namespace

std::optional<std::string> StoreRenderEnvironment::userName(
    Snowflake userId, std::optional<Snowflake> guildId, std::optional<Snowflake> channelId) const {
  const auto user = stores_.users.getUser(userId);
  // An unknown user gives no name at all, even when a member or channel would be known.
  if (!user) return std::nullopt;
  // Member and channel are looked up only when their ids are given. Otherwise getName receives
  // null for them, and it always receives null as its second argument.
  const auto member = guildId ? stores_.members.getMember(*guildId, userId) : nullptr;
  const auto channel = channelId ? stores_.channels.getChannel(*channelId) : nullptr;
  return NicknameUtils::getName(*user, nullptr, member.get(), channel.get());
}

std::optional<markdown::RoleInfo> StoreRenderEnvironment::role(Snowflake guildId,
                                                               Snowflake roleId) const {
  const auto guild = stores_.guilds.getGuild(guildId);
  const auto role = guild ? guild->getRole(roleId) : nullptr;
  if (!role) return std::nullopt;
  // Only the low 24 bits of the colour are kept, so 0xFF112233 becomes 0x112233.
  return markdown::RoleInfo{role->name(), static_cast<std::uint32_t>(role->color()) & 0xFFFFFFu};
}

std::optional<markdown::ChannelInfo> StoreRenderEnvironment::channel(Snowflake channelId) const {
  const auto channel = stores_.channels.getChannel(channelId);
  if (!channel) return std::nullopt;
  markdown::ChannelInfo info;
  info.kind = kindOf(channel->type());
  info.guildId = channel->guildId();
  // Private channels prefer the display-name store, then the channel's own name, then an empty
  // string. Other channels use only their own name.
  if (ChannelTypes::isPrivateChannelType(channel->type())) {
    info.name =
        stores_.channelNames.getDisplayName(channelId).value_or(channel->name().value_or(""));
  } else {
    info.name = channel->name().value_or("");
  }
  // Permission is checked only for voice channels. Other kinds leave canConnect at its default.
  if (info.kind == ChannelKind::Voice) {
    info.canConnect = stores_.permissions.can(Permissions::CONNECT, *channel);
  }
  return info;
}

std::optional<markdown::GuildInfo> StoreRenderEnvironment::guild(Snowflake guildId) const {
  const auto guild = stores_.guilds.getGuild(guildId);
  if (!guild) return std::nullopt;
  // The instance publishes no address for guild icons: the page draws the initials.
  return markdown::GuildInfo{guild->name(), std::nullopt};
}

std::optional<markdown::CustomEmojiInfo> StoreRenderEnvironment::customEmoji(
    Snowflake emojiId) const {
  const auto emoji = stores_.emojis.getEmojiById(emojiId);
  if (!emoji) return std::nullopt;
  markdown::CustomEmojiInfo info{emoji->name(), emoji->animated(), std::nullopt};
  // The guild name is filled in only when the emoji's guild is known. Otherwise it stays empty.
  if (const auto guild = stores_.guilds.getGuild(emoji->guildId())) info.guildName = guild->name();
  return info;
}

std::string StoreRenderEnvironment::customEmojiUrl(Snowflake emojiId, bool animated,
                                                   int size) const {
  return EmojiStore::imageUrl(stores_.runtimeConfig.config(), emojiId, animated, size);
}

bool StoreRenderEnvironment::canManageMessages(Snowflake channelId) const {
  const auto channel = stores_.channels.getChannel(channelId);
  // An unknown channel grants nothing.
  return channel && stores_.permissions.can(Permissions::MANAGE_MESSAGES, *channel);
}

markdown::RenderSettings StoreRenderEnvironment::settings() const {
  const auto& settings = stores_.settings;
  markdown::RenderSettings out;
  // Each read starts from the RenderSettings default, so a missing or mistyped setting keeps that
  // default.
  out.renderSpoilers = integerSetting(settings, "renderSpoilers", out.renderSpoilers);
  out.animateEmoji = booleanSetting(settings, "animateEmoji", out.animateEmoji);
  out.messageDisplayCompact = settings.messageDisplayCompact();
  out.developerMode = settings.developerMode();
  out.trustedDomains = settings.trustedDomains();
  out.locale = settings.locale();
  out.timeFormat = static_cast<int>(settings.timeFormat());
  return out;
}

markdown::LinkHosts StoreRenderEnvironment::linkHosts() const {
  const auto& runtime = stores_.runtimeConfig;
  markdown::LinkHosts hosts;
  const auto webApp = runtime.webAppBaseUrl();
  // The web app's host is the app's own host and is left out of webHosts below.
  hosts.ownHost = hostOf(webApp);
  hosts.serviceDomain = runtime.localInstanceDomain();
  // The marketing host and the service domain become web hosts unless they are empty or equal to
  // the own host, so the own host is never listed there.
  for (auto host : {runtime.marketingHost(), hosts.serviceDomain}) {
    if (!host.empty() && host != hosts.ownHost) hosts.webHosts.push_back(std::move(host));
  }
  // An invite base is added only when one is configured.
  if (auto invite = runtime.inviteUrlBase(); !invite.empty()) {
    hosts.inviteBases.push_back(std::move(invite));
  }
  // Theme bases are the host and path of the web app and of the marketing endpoint. Addresses that
  // do not parse give empty strings and are dropped.
  for (auto base : {hostAndPath(webApp), hostAndPath(runtime.config().marketingEndpoint)}) {
    if (!base.empty()) hosts.themeBases.push_back(std::move(base));
  }
  return hosts;
}

}  // namespace nerix
