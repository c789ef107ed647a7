/*
 * Declares the value type for one channel permission overwrite: an id, whether it targets a role
 * or a member, and the bits it allows and denies. fromJson builds one, and withUpdates returns a
 * changed copy instead of changing the original.
 */
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>

#include "constants/Permissions.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// Permissions a channel allows or denies to one role or one member on top of the guild's.
class PermissionOverwrite {
 public:
  // The two type values. Nothing here checks type, so any other int32 read from a payload is kept
  // as it is.
  static constexpr std::int32_t ROLE = 0;
  static constexpr std::int32_t MEMBER = 1;

  PermissionOverwrite(Snowflake id, std::int32_t type, Permissions::PermissionSet allow,
                      Permissions::PermissionSet deny)
      : id_(id), type_(type), allow_(allow), deny_(deny) {}

  static PermissionOverwrite fromJson(const boost::json::value& payload);

  PermissionOverwrite withUpdates(const boost::json::value& partial) const;
  // Compares all four fields, so two overwrites for the same id with different bits are unequal.
  bool equals(const PermissionOverwrite& other) const {
    return id_ == other.id_ && type_ == other.type_ && allow_ == other.allow_ &&
           deny_ == other.deny_;
  }
  boost::json::object toJSON() const;

  Snowflake id() const { return id_; }
  std::int32_t type() const { return type_; }
  Permissions::PermissionSet allow() const { return allow_; }
  Permissions::PermissionSet deny() const { return deny_; }

 private:
  Snowflake id_;
  std::int32_t type_ = ROLE;
  Permissions::PermissionSet allow_ = 0;
  Permissions::PermissionSet deny_ = 0;
};

}  // namespace nerix
