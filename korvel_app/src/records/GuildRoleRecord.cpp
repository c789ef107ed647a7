/*
 * Builds a role from a role payload, derives updated copies from partial payloads, and compares
 * and serialises roles member by member. The guild id and instanceId come from the caller rather
 * than from the payload, and toJSON writes neither, so reading a role back from toJSON output
 * needs both passed in again.
 */
#include "records/GuildRoleRecord.hpp"

#include "records/RecordReader.hpp"

namespace nerix {

GuildRoleRecord GuildRoleRecord::fromJson(const boost::json::value& payload, Snowflake guildId,
                                          std::string instanceId) {
  const RecordReader reader(payload, "Role");
  GuildRoleRecord role;
  role.instanceId_ = std::move(instanceId);
  role.id_ = reader.requireSnowflake("id");
  role.guildId_ = guildId;
  // Only id is required; an absent name, color, position, permissions or flag falls back to an
  // empty string, 0 or false, and an absent hoist_position stays unset.
  role.name_ = reader.string("name").valueOr("");
  role.color_ = reader.int32("color").valueOr(0);
  role.position_ = reader.int32("position").valueOr(0);
  role.hoistPosition_ = reader.int32("hoist_position").optional();
  role.permissions_ = reader.permissions("permissions").valueOr(0);
  role.hoist_ = reader.boolean("hoist").valueOr(false);
  role.mentionable_ = reader.boolean("mentionable").valueOr(false);
  return role;
}

GuildRoleRecord GuildRoleRecord::withUpdates(const boost::json::value& partial) const {
  const RecordReader reader(partial, "Role update");
  // Only the copy is changed; id, guildId and instanceId are kept.
  GuildRoleRecord next = *this;
  updateValue(next.name_, reader.string("name"));
  updateValue(next.color_, reader.int32("color"));
  updateValue(next.position_, reader.int32("position"));
  // hoist_position goes through updateKey rather than updateValue, the same helper GuildRecord
  // uses for message_history_cutoff.
  updateKey(next.hoistPosition_, reader.int32("hoist_position"));
  updateValue(next.permissions_, reader.permissions("permissions"));
  updateValue(next.hoist_, reader.boolean("hoist"));
  updateValue(next.mentionable_, reader.boolean("mentionable"));
  return next;
}

bool GuildRoleRecord::equals(const GuildRoleRecord& other) const {
  return instanceId_ == other.instanceId_ && id_ == other.id_ && guildId_ == other.guildId_ &&
         name_ == other.name_ && color_ == other.color_ && position_ == other.position_ &&
         hoistPosition_ == other.hoistPosition_ && permissions_ == other.permissions_ &&
         hoist_ == other.hoist_ && mentionable_ == other.mentionable_;
}

boost::json::object GuildRoleRecord::toJSON() const {
  boost::json::object out;
  out["id"] = id_.toString();
  out["name"] = name_;
  out["color"] = color_;
  out["position"] = position_;
  out["hoist_position"] = optionalToJson(hoistPosition_);
  // Permissions are written as a decimal string, e.g. 8 becomes "8".
  out["permissions"] = std::to_string(permissions_);
  out["hoist"] = hoist_;
  out["mentionable"] = mentionable_;
  return out;
}

}  // namespace nerix
