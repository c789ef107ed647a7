#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lib/ChangeNotifier.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/GuildAvailabilityStore.hpp"
#include "stores/GuildListStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/GuildVerificationStore.hpp"
#include "stores/PermissionStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/SelectedChannelStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/UserPinnedDMStore.hpp"
#include "stores/UserSettingsStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/EntityStores.hpp"

namespace nerix {

class Scheduler;
class StorePersistence;

// Every entity store of one client, built and connected to one another.
class EntityStoreSet {
 public:
  struct Hooks {
    std::function<std::string()> instanceDomain;
    std::function<std::string()> currentPath;
    std::function<void(const std::string&)> navigate;
    UserSettingsStore::PatchSettings patchSettings;
    std::function<void(const GuildMemberStore::MemberRequest&)> sendMemberRequest;
    // Where the selections persist; none keeps them for the process.
    StorePersistence* persistence = nullptr;
  };

  EntityStoreSet(Scheduler& scheduler, Hooks hooks);
  EntityStoreSet(const EntityStoreSet&) = delete;
  EntityStoreSet& operator=(const EntityStoreSet&) = delete;

  // The stores as the dispatch handlers reach them.
  EntityStores pointers();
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

 private:
  ChangeNotifier::Subscription usersSubscription_;
};

}  // namespace nerix
