/*
 * Declares a role value that cannot be changed in place. Because the default constructor is
 * private, roles come only from fromJson or from copies made by withUpdates, and the shared
 * pointer alias lets several guild records hold one role. isEveryone and effectiveHoistPosition
 * derive their answers from stored members.
 */
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "constants/Permissions.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// A role of one guild. The @everyone role has the guild's own id.
class GuildRoleRecord {
 public:
  static GuildRoleRecord fromJson(const boost::json::value& payload, Snowflake guildId,
                                  std::string instanceId);

  GuildRoleRecord withUpdates(const boost::json::value& partial) const;
  bool equals(const GuildRoleRecord& other) const;
  boost::json::object toJSON() const;

  const std::string& instanceId() const { return instanceId_; }
  Snowflake id() const { return id_; }
  Snowflake guildId() const { return guildId_; }
  const std::string& name() const { return name_; }
  std::int32_t color() const { return color_; }
  std::int32_t position() const { return position_; }
  std::optional<std::int32_t> hoistPosition() const { return hoistPosition_; }
  Permissions::PermissionSet permissions() const { return permissions_; }
  bool hoist() const { return hoist_; }
  bool mentionable() const { return mentionable_; }

  // Depends on guildId_, which fromJson sets from its argument rather than from the payload.
  bool isEveryone() const { return id_ == guildId_; }
  // Falls back to position when no hoist_position was given; e.g. position 3 with no
  // hoist_position gives 3, and hoist_position 5 gives 5.
  std::int32_t effectiveHoistPosition() const { return hoistPosition_.value_or(position_); }

 private:
  GuildRoleRecord() = default;

  std::string instanceId_;
  Snowflake id_;
  Snowflake guildId_;
  std::string name_;
  // Holds the value read by reader.permissions, 0 when the payload has none.
  Permissions::PermissionSet permissions_ = 0;
  std::int32_t color_ = 0;
  std::int32_t position_ = 0;
  std::optional<std::int32_t> hoistPosition_;
  bool hoist_ = false;
  bool mentionable_ = false;
};

using GuildRoleRecordPtr = std::shared_ptr<const GuildRoleRecord>;

}  // namespace nerix
