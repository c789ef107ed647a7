#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lib/ChangeNotifier.hpp"
#include "lib/InstanceDomain.hpp"
#include "lib/Navigator.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/EmojiStore.hpp"
#include "stores/GuildAvailabilityStore.hpp"
#include "stores/GuildListStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/GuildVerificationStore.hpp"
#include "stores/PermissionStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/SelectedChannelStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/StickerStore.hpp"
#include "stores/UserPinnedDMStore.hpp"
#include "stores/UserSettingsStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/GuildMemberRequests.hpp"

namespace nerix {

class Scheduler;
class StorePersistence;

// Every entity store of one client, built and connected to one another.
class EntityStoreSet {
 public:
  // `instance` tags the records; `navigator` moves the client off a guild or channel that goes;
  // `settingsService` saves the user's settings; `memberRequests` reaches the gateway;
  // `persistence` keeps the selections across starts.
  EntityStoreSet(Scheduler& scheduler, const InstanceDomain& instance, Navigator& navigator,
                 UserSettingsStore::Service& settingsService, GuildMemberRequests& memberRequests,
                 StorePersistence& persistence);
  EntityStoreSet(const EntityStoreSet&) = delete;
  EntityStoreSet& operator=(const EntityStoreSet&) = delete;

  // Empties what an account's session filled (the selections stay, as they persist).
  void clear();

  UserStore users;
  GuildStore guilds;
  GuildAvailabilityStore availability;
  UserSettingsStore userSettings;
  GuildListStore guildList;
  GuildMemberStore members;
  RelationshipStore relationships;
  SelectedGuildStore selectedGuild;
  ChannelDisplayNameStore channelNames;
  ChannelStore channels;
  UserPinnedDMStore pinnedDMs;
  SelectedChannelStore selectedChannel;
  PermissionStore permissions;
  GuildVerificationStore verification;
  EmojiStore emojis;
  StickerStore stickers;

 private:
  ChangeNotifier::Subscription usersSubscription_;
};

}  // namespace nerix
