/*
 * Indexes guild stickers two ways: per guild, sorted by name, and by sticker id, so the two maps
 * must always change together. Gateway events replace a guild's whole list through setGuild, which
 * first drops that guild's old ids from the id index. Connection open rebuilds both maps from
 * scratch. Each public mutator that changes anything fires the change notifier once, since
 * setGuild itself never notifies.
 */
#include "stores/StickerStore.hpp"

#include <algorithm>
#include <unordered_set>

#include "stores/GuildListStore.hpp"
#include "stores/RuntimeConfig.hpp"
#include "stores/RuntimeUrls.hpp"

namespace nerix {

StickerStore::StickerStore(const GuildListStore& guildList) : guildList_(guildList) {}

const std::vector<StickerRecordPtr>& StickerStore::getGuildStickers(Snowflake guildId) const {
  // A static empty vector lets an unknown guild be answered with a reference, without allocating.
  static const std::vector<StickerRecordPtr> none;
  const auto found = guildStickers_.find(guildId);
  return found == guildStickers_.end() ? none : found->second;
}

StickerRecordPtr StickerStore::getStickerById(Snowflake stickerId) const {
  const auto found = byId_.find(stickerId);
  return found == byId_.end() ? nullptr : found->second;
}

std::vector<StickerRecordPtr> StickerStore::getUsableStickers(
    std::optional<Snowflake> guildId) const {
  std::vector<StickerRecordPtr> out;
  std::unordered_set<Snowflake> added;
  const auto addGuild = [&](Snowflake id) {
    // The set skips a guild that was already added, so the channel's own guild is not repeated
    // when the guild list reaches it.
    if (!added.insert(id).second) return;
    const auto& stickers = getGuildStickers(id);
    out.insert(out.end(), stickers.begin(), stickers.end());
  };
  if (guildId) addGuild(*guildId);
  for (const auto& guild : guildList_.guilds()) addGuild(guild->id());
  return out;
}

std::string StickerStore::imageUrl(const RuntimeConfig& config, Snowflake stickerId, bool animated,
                                   int size) {
  std::string path("stickers/");
  path.append(stickerId.toString()).append(".webp");
  return RuntimeUrls::squareImageUrl(config, path, size, animated);
}

void StickerStore::setGuild(GuildStickers guild) {
  if (const auto old = guildStickers_.find(guild.guildId); old != guildStickers_.end()) {
    // Old ids are removed before the new ones go in, so stickers that left the guild can no longer
    // be found by id.
    for (const auto& sticker : old->second) byId_.erase(sticker->id());
  }
  for (const auto& sticker : guild.stickers) byId_[sticker->id()] = sticker;
  // stable_sort keeps the event's order among stickers with equal names. The id index holds the
  // same pointers, so the sort does not affect it.
  std::stable_sort(guild.stickers.begin(), guild.stickers.end(),
                   [](const auto& a, const auto& b) { return a->name() < b->name(); });
  guildStickers_[guild.guildId] = std::move(guild.stickers);
}

void StickerStore::handleConnectionOpen(std::vector<GuildStickers> guilds) {
  // Both maps are cleared first, so guilds missing from the new list disappear. One notification
  // follows the whole rebuild.
  guildStickers_.clear();
  byId_.clear();
  for (auto& guild : guilds) setGuild(std::move(guild));
  changes_.notifyChanged();
}

void StickerStore::handleGuildStickersUpdate(GuildStickers guild) {
  setGuild(std::move(guild));
  changes_.notifyChanged();
}

void StickerStore::handleGuildDelete(Snowflake guildId) {
  const auto found = guildStickers_.find(guildId);
  // An unknown guild has nothing to remove, so no notification is fired.
  if (found == guildStickers_.end()) return;
  for (const auto& sticker : found->second) byId_.erase(sticker->id());
  guildStickers_.erase(found);
  changes_.notifyChanged();
}

void StickerStore::clear() {
  guildStickers_.clear();
  byId_.clear();
  changes_.notifyChanged();
}

}  // namespace nerix
