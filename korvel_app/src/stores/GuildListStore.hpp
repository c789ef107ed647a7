#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "records/GuildRecord.hpp"
#include "stores/UserSettingsStore.hpp"

namespace nerix {

class GuildStore;
class GuildNameCollator;

// The guilds of the guild bar in the user's folder order.
class GuildListStore {
 public:
  // One entry of the organised list: a guild on its own, or a folder with its guilds.
  struct Entry {
    enum class Type { Guild, Folder };
    Type type = Type::Guild;
    GuildRecordPtr guild;
    GuildFolder folder;
    std::vector<GuildRecordPtr> guilds;
  };

  GuildListStore(const GuildStore& guilds, const UserSettingsStore& settings);
  ~GuildListStore();
  GuildListStore(const GuildListStore&) = delete;
  GuildListStore& operator=(const GuildListStore&) = delete;

  const std::vector<GuildRecordPtr>& guilds() const { return guilds_; }
  // The folders in order: the pseudo folder -1 gives its guilds one by one, every other folder
  // one entry; empty folders and unknown ids are left out, and so are guilds in no folder.
  std::vector<Entry> getOrganizedGuildList() const;
  // Folder order first; guilds in no folder after them, by name in the user's locale.
  void sortGuilds();

  // The available guilds of the guild store.
  void handleConnectionOpen();
  // Inserts or replaces the guild as the guild store now has it.
  void handleGuild(Snowflake guildId);
  void handleGuildDelete(Snowflake guildId, bool unavailable);
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  void sortWithoutNotifying();

  const GuildStore& guildStore_;
  const UserSettingsStore& settings_;
  std::unique_ptr<GuildNameCollator> collator_;
  std::vector<GuildRecordPtr> guilds_;
  ChangeNotifier changes_;
};

}  // namespace nerix
