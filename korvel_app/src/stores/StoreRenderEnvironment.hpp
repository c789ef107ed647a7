#pragma once

#include "lib/markdown/RenderEnvironment.hpp"

namespace nerix {

class ChannelDisplayNameStore;
class ChannelStore;
class EmojiStore;
class GuildMemberStore;
class GuildStore;
class PermissionStore;
class RuntimeConfigStore;
class UserSettingsStore;
class UserStore;

// What rendering reads, answered from the stores: names by the member's nickname, roles of the
// given guild, channels with their display names and the current user's right to join, custom
// emoji from the emoji store, the user's settings and the instance's hosts.
class StoreRenderEnvironment final : public markdown::RenderEnvironment {
 public:
  struct Stores {
    const UserStore& users;
    const GuildStore& guilds;
    const GuildMemberStore& members;
    const ChannelStore& channels;
    const ChannelDisplayNameStore& channelNames;
    const PermissionStore& permissions;
    const UserSettingsStore& settings;
    const EmojiStore& emojis;
    const RuntimeConfigStore& runtimeConfig;
  };

  explicit StoreRenderEnvironment(Stores stores) : stores_(stores) {}

  std::optional<std::string> userName(Snowflake userId, std::optional<Snowflake> guildId,
                                      std::optional<Snowflake> channelId) const override;
  std::optional<markdown::RoleInfo> role(Snowflake guildId, Snowflake roleId) const override;
  std::optional<markdown::ChannelInfo> channel(Snowflake channelId) const override;
  std::optional<markdown::GuildInfo> guild(Snowflake guildId) const override;
  std::optional<markdown::CustomEmojiInfo> customEmoji(Snowflake emojiId) const override;
  std::string customEmojiUrl(Snowflake emojiId, bool animated, int size) const override;
  bool canManageMessages(Snowflake channelId) const override;
  markdown::RenderSettings settings() const override;
  markdown::LinkHosts linkHosts() const override;

 private:
  Stores stores_;
};

}  // namespace nerix
