#pragma once

#include <boost/json/array.hpp>
#include <unordered_set>

#include "lib/ChangeNotifier.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// Guilds the service reported as unavailable (an outage on its side).
class GuildAvailabilityStore {
 public:
  bool isUnavailable(Snowflake guildId) const { return unavailableGuilds_.contains(guildId); }
  std::size_t totalUnavailableGuilds() const { return unavailableGuilds_.size(); }

  void setGuildAvailable(Snowflake guildId);
  void setGuildUnavailable(Snowflake guildId);
  void handleGuildAvailability(Snowflake guildId, bool unavailable);
  // The set becomes exactly the READY guilds marked unavailable.
  void loadUnavailableGuilds(const boost::json::array& guilds);
  void loadUnavailableGuilds(const std::vector<Snowflake>& guildIds);
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  std::unordered_set<Snowflake> unavailableGuilds_;
  ChangeNotifier changes_;
};

}  // namespace nerix
