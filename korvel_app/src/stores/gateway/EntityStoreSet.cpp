/*
 * Builds one client's entity stores, handing each store references to the stores it reads, and
 * empties them when a session ends. The members are built in the header's declaration order, not
 * the order of the initializer list. That declaration order puts every store named as a
 * constructor argument ahead of the store that takes it.
 */
#include "stores/gateway/EntityStoreSet.hpp"

#include "lib/Scheduler.hpp"

namespace nerix {

EntityStoreSet::EntityStoreSet(Scheduler& scheduler, const InstanceDomain& instance,
                               Navigator& navigator, UserSettingsStore::Service& settingsService,
                               GuildMemberRequests& memberRequests, StorePersistence& persistence)
    : users(instance),
      guilds(instance, navigator),
      userSettings(scheduler, settingsService),
      guildList(guilds, userSettings),
      members(users, scheduler, memberRequests),
      relationships(users),
      selectedGuild(&persistence),
      channelNames(users, relationships, members, selectedGuild),
      channels(users, channelNames, navigator),
      selectedChannel(scheduler, &persistence),
      permissions(users, guilds, members, channels),
      verification(users, guilds, members, scheduler),
      emojis(guildList, &persistence),
      stickers(guildList) {
  // No translation catalog yet: the built-in English text of a group's name.
  channelNames.setI18n([](std::string_view) { return std::nullopt; });
  // A user's new name renames the unnamed group DMs that list them.
  usersSubscription_ = users.subscribe([this] { channelNames.recomputeAll(); });
}

// Each store is emptied before the cleared stores it was built on, and users goes last.
void EntityStoreSet::clear() {
  stickers.clear();
  emojis.clear();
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
