#include "stores/gateway/EntityStoreSet.hpp"

#include "lib/Scheduler.hpp"

namespace nerix {

namespace {

GuildStore::Hooks guildHooks(const EntityStoreSet::Hooks& hooks) {
  GuildStore::Hooks out;
  out.instanceDomain = hooks.instanceDomain;
  out.currentPath = hooks.currentPath;
  out.navigate = hooks.navigate;
  return out;
}

ChannelStore::Hooks channelHooks(const EntityStoreSet::Hooks& hooks) {
  ChannelStore::Hooks out;
  out.currentPath = hooks.currentPath;
  out.navigate = hooks.navigate;
  return out;
}

UserSettingsStore::Hooks settingsHooks(const EntityStoreSet::Hooks& hooks) {
  UserSettingsStore::Hooks out;
  out.patchSettings = hooks.patchSettings;
  return out;
}

}  // namespace

EntityStoreSet::EntityStoreSet(Scheduler& scheduler, Hooks hooks)
    : users(hooks.instanceDomain),
      guilds(guildHooks(hooks)),
      userSettings(scheduler, settingsHooks(hooks)),
      guildList(guilds, userSettings),
      members(users, scheduler, hooks.sendMemberRequest),
      relationships(users),
      selectedGuild(hooks.persistence),
      channelNames(users, relationships, members, selectedGuild),
      channels(users, channelNames, channelHooks(hooks)),
      selectedChannel(scheduler, hooks.persistence),
      permissions(users, guilds, members, channels),
      verification(users, guilds, members, scheduler) {
  // No translation catalog yet: the built-in English text of a group's name.
  channelNames.setI18n([](std::string_view) { return std::nullopt; });
  // A user's new name renames the unnamed group DMs that list them.
  usersSubscription_ = users.subscribe([this] { channelNames.recomputeAll(); });
}

EntityStores EntityStoreSet::pointers() {
  EntityStores stores;
  stores.users = &users;
  stores.guilds = &guilds;
  stores.availability = &availability;
  stores.guildList = &guildList;
  stores.members = &members;
  stores.channels = &channels;
  stores.relationships = &relationships;
  stores.pinnedDMs = &pinnedDMs;
  stores.userSettings = &userSettings;
  stores.selectedChannel = &selectedChannel;
  stores.selectedGuild = &selectedGuild;
  stores.permissions = &permissions;
  stores.verification = &verification;
  return stores;
}

void EntityStoreSet::clear() {
  verification.clear();
  permissions.clear();
  channels.clear();
  members.clear();
  guildList.clear();
  guilds.clear();
  availability.clear();
  relationships.clear();
  pinnedDMs.setPinnedDMs({});
  userSettings.clear();
  users.clear();
}

}  // namespace nerix
