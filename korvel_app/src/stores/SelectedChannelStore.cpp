/*
 * Remembers the selected channel for each route guild part, and keeps a capped list of channel
 * visits keyed by channel and guild part. Both can be saved through StorePersistence as two
 * properties. handleRoute stores the current guild part and, when a channel is given, goes through
 * selectChannel, which records a visit and stores the selection. Deselection, channel deletion and
 * favourite validation change the map directly or through clearGuildSelection, and each change is
 * announced on changes_, which is also registered with persistence.
 */
#include "stores/SelectedChannelStore.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "constants/PseudoGuildIds.hpp"
#include "lib/StorageKeys.hpp"
#include "lib/StorePersistence.hpp"

namespace nerix {

SelectedChannelStore::SelectedChannelStore(const Clock& clock, StorePersistence* persistence,
                                           std::function<std::vector<Snowflake>()> favorites)
    : clock_(clock), persistence_(persistence), accessibleFavorites_(std::move(favorites)) {
  // Without persistence nothing is saved or restored, and the destructor does not unregister.
  if (!persistence_) return;
  std::vector<PersistedProperty> properties;
  properties.push_back({"selectedChannelIds",
                        [this] {
                          // Saved as an object mapping each guild part to its channel id string.
                          boost::json::object saved;
                          for (const auto& [guild, channel] : selectedChannelIds_)
                            saved[guild] = channel.toString();
                          return boost::json::value(std::move(saved));
                        },
                        [this](const boost::json::value& saved) {
                          std::map<std::string, Snowflake, std::less<>> restored;
                          for (const auto& [guild, channel] : saved.as_object()) {
                            // Values that are not strings or not parseable ids are skipped, and
                            // the restored map replaces the current one wholesale.
                            if (const auto id = channel.is_string()
                                                    ? Snowflake::parse(channel.get_string())
                                                    : std::nullopt) {
                              restored.insert_or_assign(std::string(guild), *id);
                            }
                          }
                          selectedChannelIds_ = std::move(restored);
                        }});
  properties.push_back(
      {"recentlyVisitedChannels",
       [this] {
         boost::json::array saved;
         for (const auto& visit : recentlyVisitedChannels_) {
           saved.push_back(boost::json::object{{"channelId", visit.channelId.toString()},
                                               {"guildId", visit.guildId},
                                               {"timestamp", visit.timestamp}});
         }
         return boost::json::value(std::move(saved));
       },
       [this](const boost::json::value& saved) {
         // Each saved visit is checked on its own, so a malformed entry drops only itself.
         std::vector<Visit> restored;
         for (const auto& entry : saved.as_array()) {
           const auto* object = entry.if_object();
           if (!object) continue;
           const auto* channel = object->if_contains("channelId");
           const auto* guild = object->if_contains("guildId");
           const auto* timestamp = object->if_contains("timestamp");
           // Visits saved without a guild can't be reopened and are dropped.
           if (!channel || !channel->is_string() || !guild || !guild->is_string() ||
               guild->get_string().empty()) {
             continue;
           }
           const auto id = Snowflake::parse(channel->get_string());
           if (!id) continue;
           Visit visit;
           visit.channelId = *id;
           visit.guildId = std::string(guild->get_string());
           // A missing or non-numeric timestamp becomes 0, which ranks the visit behind any visit
           // with a positive timestamp.
           visit.timestamp =
               timestamp && timestamp->is_number() ? timestamp->to_number<std::int64_t>() : 0;
           restored.push_back(std::move(visit));
         }
         recentlyVisitedChannels_ = std::move(restored);
       }});
  persistence_->registerStore(std::string(StorageKeys::SELECTED_CHANNEL_STORE), changes_,
                              std::move(properties));
}

SelectedChannelStore::~SelectedChannelStore() {
  if (persistence_) persistence_->unregisterStore(StorageKeys::SELECTED_CHANNEL_STORE);
}

std::optional<Snowflake> SelectedChannelStore::selectedChannelId(std::string_view guildPart) const {
  // The transparent comparator lets a string_view be looked up without building a string.
  const auto found = selectedChannelIds_.find(guildPart);
  if (found == selectedChannelIds_.end()) return std::nullopt;
  return found->second;
}

std::optional<Snowflake> SelectedChannelStore::currentChannelId() const {
  if (!currentGuildPart_) return std::nullopt;
  return selectedChannelId(*currentGuildPart_);
}

std::vector<SelectedChannelStore::Visit> SelectedChannelStore::visitsNewestFirst() const {
  std::vector<Visit> visits = recentlyVisitedChannels_;
  // Stable, so visits with equal timestamps keep their stored order.
  std::stable_sort(visits.begin(), visits.end(),
                   [](const Visit& a, const Visit& b) { return a.timestamp > b.timestamp; });
  return visits;
}

std::vector<SelectedChannelStore::Visit> SelectedChannelStore::recentChannelVisits() const {
  std::vector<Visit> visits = visitsNewestFirst();
  // Keeps the RECENT_CHANNELS (12) newest visits.
  if (visits.size() > RECENT_CHANNELS) visits.resize(RECENT_CHANNELS);
  return visits;
}

std::vector<Snowflake> SelectedChannelStore::recentChannels() const {
  std::vector<Snowflake> ids;
  for (const auto& visit : recentChannelVisits()) ids.push_back(visit.channelId);
  return ids;
}

void SelectedChannelStore::recordVisit(const std::string& guildPart, Snowflake channelId) {
  // Does not notify; selectChannel notifies after it stores the selection.
  const std::int64_t now = clock_.nowMs();
  // A visit is keyed by channel and guild part together, so the same channel under two guild parts
  // counts as two visits.
  const auto existing = std::find_if(
      recentlyVisitedChannels_.begin(), recentlyVisitedChannels_.end(), [&](const Visit& visit) {
        return visit.channelId == channelId && visit.guildId == guildPart;
      });
  if (existing != recentlyVisitedChannels_.end()) {
    existing->timestamp = now;
  } else {
    recentlyVisitedChannels_.push_back(Visit{channelId, guildPart, now});
  }
  // Over the cap, keeps the MAX_VISITS newest and reverses them back to oldest-first, so later
  // appends stay at the end; e.g. the 21st distinct visit drops the one with the smallest
  // timestamp.
  if (recentlyVisitedChannels_.size() > MAX_VISITS) {
    std::vector<Visit> kept = visitsNewestFirst();
    kept.resize(MAX_VISITS);
    std::reverse(kept.begin(), kept.end());
    recentlyVisitedChannels_ = std::move(kept);
  }
}

void SelectedChannelStore::selectChannel(const std::string& guildPart,
                                         std::optional<Snowflake> channelId) {
  // An empty channel means deselect for that guild part, and no visit is recorded.
  if (!channelId) {
    clearGuildSelection(guildPart);
    return;
  }
  recordVisit(guildPart, *channelId);
  // Notifies even when the same channel is selected again, since the visit's timestamp changed.
  selectedChannelIds_.insert_or_assign(guildPart, *channelId);
  changes_.notifyChanged();
}

void SelectedChannelStore::deselectChannel() {
  // Does nothing when the route has no guild part.
  if (currentGuildPart_) clearGuildSelection(*currentGuildPart_);
}

void SelectedChannelStore::clearGuildSelection(const std::string& guildPart) {
  const auto found = selectedChannelIds_.find(guildPart);
  // Subscribers hear nothing when the guild part had no selection.
  if (found == selectedChannelIds_.end()) return;
  selectedChannelIds_.erase(found);
  changes_.notifyChanged();
}

void SelectedChannelStore::handleChannelDelete(const ChannelRecord& channel) {
  // Channels without a guild are tracked under the ME_GUILD_ID guild part; recorded visits of the
  // deleted channel are kept.
  const std::string guildPart =
      channel.guildId() ? channel.guildId()->toString() : std::string(ME_GUILD_ID);
  if (selectedChannelId(guildPart) == channel.id()) clearGuildSelection(guildPart);
}

void SelectedChannelStore::handleRoute(const std::optional<std::string>& guildPart,
                                       std::optional<Snowflake> channelId) {
  // Stored even when empty, so currentChannelId returns nullopt for a route without a guild part.
  currentGuildPart_ = guildPart;
  if (guildPart && channelId) {
    selectChannel(*guildPart, channelId);
  } else {
    // Notifies for a route without a channel too, because the current guild part may have changed;
    // saved selections stay as they are.
    changes_.notifyChanged();
  }
}

std::optional<Snowflake> SelectedChannelStore::getValidatedFavoritesChannel() {
  const std::string favorites(FAVORITES_GUILD_ID);
  // Without a callback no favourite counts as accessible, so the selection is cleared.
  const std::vector<Snowflake> accessible =
      accessibleFavorites_ ? accessibleFavorites_() : std::vector<Snowflake>{};
  const auto selected = selectedChannelId(favorites);
  if (selected && std::find(accessible.begin(), accessible.end(), *selected) != accessible.end()) {
    return selected;
  }
  // Falls back to the first accessible favourite without recording a visit; e.g. selected 5 with
  // accessible [7, 9] selects and returns 7.
  if (!accessible.empty()) {
    selectedChannelIds_.insert_or_assign(favorites, accessible.front());
    changes_.notifyChanged();
    return accessible.front();
  }
  clearGuildSelection(favorites);
  return std::nullopt;
}

}  // namespace nerix
