/*
 * Tracks the route's guild, the guild selected before it (the only value persisted), and a
 * counter. The counter rises on every select, every sync and every deselect that clears a
 * selection, so listeners can react to repeated selections of the same guild.
 */
#include "stores/SelectedGuildStore.hpp"

#include <boost/json/value.hpp>

#include "lib/StorageKeys.hpp"
#include "lib/StorePersistence.hpp"

namespace nerix {

SelectedGuildStore::SelectedGuildStore(StorePersistence* persistence) : persistence_(persistence) {
  if (!persistence_) return;
  std::vector<PersistedProperty> properties;
  properties.push_back({"lastSelectedGuildId",
                        [this] {
                          // Saved as the id string, or JSON null when there is none; a non-string
                          // or unparseable saved value restores as nullopt.
                          return lastSelectedGuildId_
                                     ? boost::json::value(lastSelectedGuildId_->toString())
                                     : boost::json::value(nullptr);
                        },
                        [this](const boost::json::value& saved) {
                          lastSelectedGuildId_ = saved.is_string()
                                                     ? Snowflake::parse(saved.get_string())
                                                     : std::nullopt;
                        }});
  persistence_->registerStore(std::string(StorageKeys::SELECTED_GUILD_STORE), changes_,
                              std::move(properties));
}

SelectedGuildStore::~SelectedGuildStore() {
  if (persistence_) persistence_->unregisterStore(StorageKeys::SELECTED_GUILD_STORE);
}

void SelectedGuildStore::selectGuild(Snowflake guildId) {
  // e.g. with A selected, selectGuild(B) makes last A and selected B; selectGuild(B) again only
  // bumps the counter and notifies.
  if (selectedGuildId_ != guildId) {
    if (selectedGuildId_) lastSelectedGuildId_ = selectedGuildId_;
    selectedGuildId_ = guildId;
  }
  selectionNonce_ += 1;
  changes_.notifyChanged();
}

void SelectedGuildStore::deselectGuild() {
  // With nothing selected there is no counter bump and no notification.
  if (!selectedGuildId_) return;
  lastSelectedGuildId_ = selectedGuildId_;
  selectedGuildId_.reset();
  selectionNonce_ += 1;
  changes_.notifyChanged();
}

void SelectedGuildStore::syncCurrentGuild() {
  selectionNonce_ += 1;
  changes_.notifyChanged();
}

void SelectedGuildStore::handleRouteGuild(const std::optional<std::string>& guildPart) {
  // Any guild part that Snowflake::parse rejects, or no guild part at all, deselects.
  const auto id = guildPart ? Snowflake::parse(*guildPart) : std::nullopt;
  if (id) {
    selectGuild(*id);
  } else {
    deselectGuild();
  }
}

}  // namespace nerix
