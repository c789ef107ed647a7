#pragma once

#include <functional>

#include "snowflake/Snowflake.hpp"

namespace nerix {

class ChannelStore;
class GuildAvailabilityStore;
class GuildListStore;
class GuildMemberStore;
class GuildStore;
class GuildVerificationStore;
class MessageStore;
class PermissionStore;
class RelationshipStore;
class SelectedChannelStore;
class SelectedGuildStore;
class UserPinnedDMStore;
class UserSettingsStore;
class UserStore;

// The stores that hold the client's picture of the service, as the dispatch handlers reach them.
// A null member is a store this process does not run; its calls are skipped.
struct EntityStores {
  UserStore* users = nullptr;
  GuildStore* guilds = nullptr;
  GuildAvailabilityStore* availability = nullptr;
  GuildListStore* guildList = nullptr;
  GuildMemberStore* members = nullptr;
  ChannelStore* channels = nullptr;
  RelationshipStore* relationships = nullptr;
  UserPinnedDMStore* pinnedDMs = nullptr;
  UserSettingsStore* userSettings = nullptr;
  SelectedChannelStore* selectedChannel = nullptr;
  PermissionStore* permissions = nullptr;
  GuildVerificationStore* verification = nullptr;
  MessageStore* messages = nullptr;
  SelectedGuildStore* selectedGuild = nullptr;
  // Asks the service to keep the guild the user looks at active and fully synchronised.
  std::function<void(Snowflake guildId)> subscribeToGuild;
};

}  // namespace nerix
