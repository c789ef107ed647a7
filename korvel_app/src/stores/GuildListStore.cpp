/*
 * Holds the guild bar's list of guild records, copied from the guild store and re-sorted after
 * each insert or reload. It also derives a folder-grouped view from the user's settings. Sorting
 * reads the settings' guild positions and locale on every call, so a settings change shows only at
 * the next sort. Deletions patch the list in place without re-sorting.
 */
#include "stores/GuildListStore.hpp"

#include <algorithm>
#include <boost/json/object.hpp>
#include <unordered_map>

#include "stores/GuildNameCollator.hpp"
#include "stores/GuildStore.hpp"

namespace nerix {

GuildListStore::GuildListStore(const GuildStore& guilds, const UserSettingsStore& settings)
    : guildStore_(guilds), settings_(settings), collator_(std::make_unique<GuildNameCollator>()) {}

GuildListStore::~GuildListStore() = default;

std::vector<GuildListStore::Entry> GuildListStore::getOrganizedGuildList() const {
  std::unordered_map<Snowflake, GuildRecordPtr> byId;
  // The map lets the folder walk look up records by id in constant time.
  for (const auto& guild : guilds_) byId.emplace(guild->id(), guild);
  std::vector<Entry> entries;
  for (const auto& folder : settings_.guildFolders()) {
    std::vector<GuildRecordPtr> members;
    for (const auto id : folder.guildIds) {
      // Folder ids that the list does not hold, such as guilds dropped as unavailable at
      // connection open, are skipped.
      if (const auto it = byId.find(id); it != byId.end()) members.push_back(it->second);
    }
    if (members.empty()) continue;
    // The guilds of the pseudo folder -1 become separate Guild entries, in the folder's order.
    if (folder.id == -1) {
      for (auto& guild : members) {
        Entry entry;
        entry.guild = std::move(guild);
        entries.push_back(std::move(entry));
      }
      continue;
    }
    Entry entry;
    entry.type = Entry::Type::Folder;
    // For a folder entry, `guild` stays null and its members go in `guilds`.
    entry.folder = folder;
    entry.guilds = std::move(members);
    entries.push_back(std::move(entry));
  }
  return entries;
}

void GuildListStore::sortWithoutNotifying() {
  // A guild listed twice sorts by its first place.
  std::unordered_map<Snowflake, std::size_t> order;
  std::size_t index = 0;
  // Positions are indices into the settings list, for example [7, 3, 7] gives 7→0 and 3→1.
  for (const auto id : settings_.getGuildPositions()) order.emplace(id, index++);
  // The collator is rebuilt only when the locale string differs from its current one.
  collator_->setLocale(settings_.locale());
  std::stable_sort(guilds_.begin(), guilds_.end(),
                   [&](const GuildRecordPtr& a, const GuildRecordPtr& b) {
                     const auto ia = order.find(a->id());
                     const auto ib = order.find(b->id());
                     const bool listedA = ia != order.end();
                     const bool listedB = ib != order.end();
                     // Listed guilds come first by position, then unlisted ones by collated name,
                     // then by id, so equal names still get a fixed order.
                     if (listedA && listedB) return ia->second < ib->second;
                     if (listedA != listedB) return listedA;
                     const int byName = collator_->compare(a->name(), b->name());
                     if (byName != 0) return byName < 0;
                     return a->id() < b->id();
                   });
}

void GuildListStore::sortGuilds() {
  sortWithoutNotifying();
  changes_.notifyChanged();
}

void GuildListStore::handleConnectionOpen() {
  guilds_.clear();
  for (auto& guild : guildStore_.getGuilds()) {
    // Guilds the guild store marks unavailable are left out of the bar.
    if (!guild->unavailable()) guilds_.push_back(std::move(guild));
  }
  sortGuilds();
}

void GuildListStore::handleGuild(Snowflake guildId) {
  auto guild = guildStore_.getGuild(guildId);
  // A guild the guild store does not know is ignored; nothing is removed here.
  if (!guild) return;
  const auto it = std::find_if(guilds_.begin(), guilds_.end(),
                               [&](const GuildRecordPtr& known) { return known->id() == guildId; });
  if (it != guilds_.end()) {
    *it = std::move(guild);
  } else {
    guilds_.push_back(std::move(guild));
  }
  sortGuilds();
}

void GuildListStore::handleGuildDelete(Snowflake guildId, bool unavailable) {
  const auto it = std::find_if(guilds_.begin(), guilds_.end(),
                               [&](const GuildRecordPtr& known) { return known->id() == guildId; });
  if (it == guilds_.end()) return;
  // An unavailable guild stays in place as a copy marked "unavailable"; otherwise the record is
  // removed.
  if (unavailable) {
    *it = std::make_shared<const GuildRecord>(
        (*it)->withUpdates(boost::json::object{{"unavailable", true}}));
  } else {
    guilds_.erase(it);
  }
  changes_.notifyChanged();
}

void GuildListStore::clear() {
  guilds_.clear();
  changes_.notifyChanged();
}

}  // namespace nerix
