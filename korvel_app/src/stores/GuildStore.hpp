#pragma once

#include <boost/json/value.hpp>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/InstanceDomain.hpp"
#include "lib/Navigator.hpp"
#include "records/GuildRecord.hpp"

namespace nerix {

// The current user's available guilds with their roles.
class GuildStore {
 public:
  // `navigator` leaves a guild the user looked at when it goes for good.
  GuildStore(const InstanceDomain& instance, Navigator& navigator);

  GuildRecordPtr getGuild(Snowflake id) const;
  // Sorted by id.
  std::vector<GuildRecordPtr> getGuilds() const;
  std::vector<Snowflake> getGuildIds() const;
  // Sorted by position, then id; @everyone only when asked for.
  std::vector<GuildRoleRecordPtr> getGuildRoles(Snowflake guildId,
                                                bool includeEveryone = false) const;
  std::vector<GuildRecordPtr> getOwnedGuilds(Snowflake userId) const;
  std::size_t size() const { return guilds_.size(); }

  // One record per available guild of READY.
  void handleConnectionOpen(const boost::json::array& guilds);
  void handleConnectionOpen(std::vector<GuildRecordPtr> guilds);
  void handleGuildCreate(const boost::json::value& guild);
  void handleGuildCreate(GuildRecordPtr guild);
  // Rebuilds a known guild from the payload alone, keeping its roles.
  void handleGuildUpdate(const boost::json::value& guild);
  // The record `handleGuildUpdate` would store (null for an unknown guild); throws JsonTypeError.
  GuildRecordPtr updatedGuild(const boost::json::value& guild) const;
  void handleGuildUpdate(GuildRecordPtr guild);
  void handleGuildDelete(Snowflake guildId, bool unavailable);
  void handleGuildRoleCreate(Snowflake guildId, const boost::json::value& role);
  void handleGuildRoleUpdate(Snowflake guildId, const boost::json::value& role);
  void handleGuildRoleDelete(Snowflake guildId, Snowflake roleId);
  void handleGuildRoleUpdateBulk(Snowflake guildId, const boost::json::array& roles);
  // Adds or replaces roles read beforehand.
  void handleGuildRoles(Snowflake guildId, const std::vector<GuildRoleRecordPtr>& roles);
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

  // A guild payload of either shape: the gateway's guild entry (fields under `properties`) or a
  // plain guild object.
  static GuildRecord buildGuild(const boost::json::value& guild, const std::string& instanceId);

 private:
  std::string instanceDomain() const;
  void replace(GuildRecordPtr guild);

  const InstanceDomain& instance_;
  Navigator& navigator_;
  std::unordered_map<Snowflake, GuildRecordPtr> guilds_;
  ChangeNotifier changes_;
};

}  // namespace nerix
