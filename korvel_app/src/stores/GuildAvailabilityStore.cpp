/*
 * Keeps the set of guild ids the service reported as unavailable. The single-guild setters notify
 * subscribers only when the set really changes. The bulk loaders and clear replace the set
 * wholesale and always notify.
 */
#include "stores/GuildAvailabilityStore.hpp"

#include <boost/json/object.hpp>

namespace nerix {

void GuildAvailabilityStore::setGuildAvailable(Snowflake guildId) {
  // erase returns the number removed, so marking an already available guild stays silent.
  if (unavailableGuilds_.erase(guildId) > 0) changes_.notifyChanged();
}

void GuildAvailabilityStore::setGuildUnavailable(Snowflake guildId) {
  // insert's second member is false for an id already present, so a repeated report does not
  // notify.
  if (unavailableGuilds_.insert(guildId).second) changes_.notifyChanged();
}

void GuildAvailabilityStore::handleGuildAvailability(Snowflake guildId, bool unavailable) {
  if (unavailable) {
    setGuildUnavailable(guildId);
  } else {
    setGuildAvailable(guildId);
  }
}

void GuildAvailabilityStore::loadUnavailableGuilds(const boost::json::array& guilds) {
  std::unordered_set<Snowflake> unavailable;
  for (const auto& entry : guilds) {
    const auto* guild = entry.if_object();
    if (!guild) continue;
    const auto* flag = guild->if_contains("unavailable");
    const auto* id = guild->if_contains("id");
    // An entry is skipped unless it has a boolean "unavailable" that is true and a string "id".
    if (!flag || !flag->is_bool() || !flag->get_bool() || !id || !id->is_string()) continue;
    // Ids that fail to parse are dropped quietly.
    if (const auto parsed = Snowflake::parse(id->get_string())) unavailable.insert(*parsed);
  }
  unavailableGuilds_ = std::move(unavailable);
  changes_.notifyChanged();
}

void GuildAvailabilityStore::loadUnavailableGuilds(const std::vector<Snowflake>& guildIds) {
  // Duplicate ids in the vector collapse into one set entry.
  unavailableGuilds_ = std::unordered_set<Snowflake>(guildIds.begin(), guildIds.end());
  changes_.notifyChanged();
}

void GuildAvailabilityStore::clear() {
  unavailableGuilds_.clear();
  changes_.notifyChanged();
}

}  // namespace nerix
