/*
 * Holds immutable guild records keyed by id and swaps in a new record for every change. Records
 * come from READY, guild create and update payloads, and role events. Each mutation ends in
 * replace or a wholesale swap of the map, and each of these notifies subscribers. Deleting a guild
 * also moves navigation away from that guild's channel pages.
 */
#include "stores/GuildStore.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "records/RecordReader.hpp"

namespace nerix {

GuildStore::GuildStore(const InstanceDomain& instance, Navigator& navigator)
    : instance_(instance), navigator_(navigator) {}

std::string GuildStore::instanceDomain() const {
  return instance_.localInstanceDomain();
}

// A payload with a "properties" key is built as READY guild data; every other payload is built by
// fromJson.
GuildRecord GuildStore::buildGuild(const boost::json::value& guild, const std::string& instanceId) {
  const auto* object = guild.if_object();
  if (object && object->contains("properties")) {
    return GuildRecord::fromGuildReadyData(guild, instanceId);
  }
  return GuildRecord::fromJson(guild, instanceId);
}

GuildRecordPtr GuildStore::getGuild(Snowflake id) const {
  const auto found = guilds_.find(id);
  return found == guilds_.end() ? nullptr : found->second;
}

// Sorting by id gives a repeatable order from the unordered map.
std::vector<GuildRecordPtr> GuildStore::getGuilds() const {
  std::vector<GuildRecordPtr> guilds;
  guilds.reserve(guilds_.size());
  for (const auto& [id, guild] : guilds_) guilds.push_back(guild);
  std::sort(guilds.begin(), guilds.end(),
            [](const GuildRecordPtr& a, const GuildRecordPtr& b) { return a->id() < b->id(); });
  return guilds;
}

std::vector<Snowflake> GuildStore::getGuildIds() const {
  std::vector<Snowflake> ids;
  ids.reserve(guilds_.size());
  for (const auto& [id, guild] : guilds_) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<GuildRoleRecordPtr> GuildStore::getGuildRoles(Snowflake guildId,
                                                          bool includeEveryone) const {
  std::vector<GuildRoleRecordPtr> roles;
  const auto guild = getGuild(guildId);
  if (!guild) return roles;
  for (const auto& role : guild->roles()) {
    // The everyone role shares the guild's id and is left out unless `includeEveryone` is set.
    if (includeEveryone || role->id() != guildId) roles.push_back(role);
  }
  // A stable sort keeps roles with equal positions in the record's own order.
  std::stable_sort(roles.begin(), roles.end(),
                   [](const GuildRoleRecordPtr& a, const GuildRoleRecordPtr& b) {
                     return a->position() < b->position();
                   });
  return roles;
}

std::vector<GuildRecordPtr> GuildStore::getOwnedGuilds(Snowflake userId) const {
  std::vector<GuildRecordPtr> owned;
  // The list is already sorted by id, so owned guilds also come in id order.
  for (const auto& guild : getGuilds()) {
    if (guild->isOwner(userId)) owned.push_back(guild);
  }
  return owned;
}

void GuildStore::handleConnectionOpen(const boost::json::array& guilds) {
  std::unordered_map<Snowflake, GuildRecordPtr> built;
  built.reserve(guilds.size());
  // The instance domain is read once for the whole batch.
  const std::string instance = instanceDomain();
  for (const auto& entry : guilds) {
    const auto* object = entry.if_object();
    if (!object) continue;
    // Guilds flagged unavailable get no record, so getGuild returns null for them until a later
    // create.
    if (const auto* unavailable = object->if_contains("unavailable");
        unavailable && unavailable->is_bool() && unavailable->get_bool()) {
      continue;
    }
    auto guild = std::make_shared<const GuildRecord>(buildGuild(entry, instance));
    const Snowflake id = guild->id();
    built.insert_or_assign(id, std::move(guild));
  }
  // The swap is wholesale: guilds missing from this READY disappear.
  guilds_ = std::move(built);
  changes_.notifyChanged();
}

void GuildStore::handleConnectionOpen(std::vector<GuildRecordPtr> guilds) {
  std::unordered_map<Snowflake, GuildRecordPtr> built;
  built.reserve(guilds.size());
  for (auto& guild : guilds) {
    const Snowflake id = guild->id();
    built.insert_or_assign(id, std::move(guild));
  }
  guilds_ = std::move(built);
  changes_.notifyChanged();
}

void GuildStore::replace(GuildRecordPtr guild) {
  // The id is read before the pointer is moved into the map.
  const Snowflake id = guild->id();
  guilds_.insert_or_assign(id, std::move(guild));
  changes_.notifyChanged();
}

void GuildStore::handleGuildCreate(const boost::json::value& guild) {
  replace(std::make_shared<const GuildRecord>(buildGuild(guild, instanceDomain())));
}

void GuildStore::handleGuildCreate(GuildRecordPtr guild) {
  replace(std::move(guild));
}

void GuildStore::handleGuildUpdate(const boost::json::value& guild) {
  handleGuildUpdate(updatedGuild(guild));
}

GuildRecordPtr GuildStore::updatedGuild(const boost::json::value& guild) const {
  const RecordReader reader(guild, "Guild");
  // An update for an unknown guild gives null, which handleGuildUpdate ignores, so updates never
  // create guilds.
  const auto existing = getGuild(reader.requireSnowflake("id"));
  if (!existing) return nullptr;
  // The payload's own roles are ignored: role changes arrive as their own events.
  const GuildRecord rebuilt = buildGuild(guild, existing->instanceId());
  // The rebuilt record also keeps the existing record's instance id.
  return std::make_shared<const GuildRecord>(rebuilt.withRoles(existing->roles()));
}

void GuildStore::handleGuildUpdate(GuildRecordPtr guild) {
  if (guild) replace(std::move(guild));
}

void GuildStore::handleGuildDelete(Snowflake guildId, bool unavailable) {
  // Deleting an unknown guild neither notifies nor navigates.
  if (guilds_.erase(guildId) == 0) return;
  changes_.notifyChanged();
  // An unavailable guild leaves the user on the current page.
  if (unavailable) return;
  const std::string guildPath = "/channels/" + guildId.toString();
  const std::string path = navigator_.currentPath();
  // For guild 42, "/channels/42" and "/channels/42/99" redirect, while "/channels/420" does not,
  // because the prefix check includes the trailing slash.
  if (path == guildPath || path.starts_with(guildPath + "/")) navigator_.navigate("/channels/@me");
}

void GuildStore::handleGuildRoleCreate(Snowflake guildId, const boost::json::value& role) {
  const auto guild = getGuild(guildId);
  if (!guild) return;
  // addRole returns a new record, and the old record is left as it was for anyone holding it.
  replace(
      std::make_shared<const GuildRecord>(guild->addRole(std::make_shared<const GuildRoleRecord>(
          GuildRoleRecord::fromJson(role, guildId, guild->instanceId())))));
}

void GuildStore::handleGuildRoleUpdate(Snowflake guildId, const boost::json::value& role) {
  // Create and update both put the role under its id.
  handleGuildRoleCreate(guildId, role);
}

void GuildStore::handleGuildRoleDelete(Snowflake guildId, Snowflake roleId) {
  const auto guild = getGuild(guildId);
  // An unknown guild or role neither replaces nor notifies.
  if (!guild || !guild->getRole(roleId)) return;
  replace(std::make_shared<const GuildRecord>(guild->removeRole(roleId)));
}

void GuildStore::handleGuildRoleUpdateBulk(Snowflake guildId, const boost::json::array& roles) {
  const auto guild = getGuild(guildId);
  if (!guild) return;
  // The roles are folded into one copy and replaced once, so a batch gives one notification; an
  // empty array still replaces and notifies.
  GuildRecord updated = *guild;
  for (const auto& role : roles) {
    updated = updated.addRole(std::make_shared<const GuildRoleRecord>(
        GuildRoleRecord::fromJson(role, guildId, guild->instanceId())));
  }
  replace(std::make_shared<const GuildRecord>(std::move(updated)));
}

void GuildStore::handleGuildRoles(Snowflake guildId, const std::vector<GuildRoleRecordPtr>& roles) {
  const auto guild = getGuild(guildId);
  // Unlike the bulk JSON handler, an empty role list returns without notifying.
  if (!guild || roles.empty()) return;
  GuildRecord updated = *guild;
  for (const auto& role : roles) updated = updated.addRole(role);
  replace(std::make_shared<const GuildRecord>(std::move(updated)));
}

void GuildStore::clear() {
  guilds_.clear();
  changes_.notifyChanged();
}

}  // namespace nerix
