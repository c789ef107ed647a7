#pragma once

#include <cstdint>
#include <string_view>

#include "ApiRoute.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// Looks-ups and permission checks shared by the guild and channel routes. Each throws the
// service's error answer (ApiFailure) when the check fails.
class RouteAccess {
 public:
  explicit RouteAccess(const InstanceModel& model);

  // A guild of which the caller is a member: 404 UNKNOWN_GUILD, 403 MISSING_ACCESS.
  [[nodiscard]] const Guild& memberGuild(const ApiCall& call, std::size_t param) const;
  // A channel the caller can read: 404 UNKNOWN_CHANNEL, 403 MISSING_ACCESS.
  [[nodiscard]] const Channel& readableChannel(const ApiCall& call, std::size_t param) const;
  // A user id from a path segment, where "@me" stands for the caller: 404 UNKNOWN_USER.
  [[nodiscard]] Snowflake userParam(const ApiCall& call, std::size_t param) const;

  // 403 MISSING_PERMISSIONS unless the caller has every bit of `required` in the guild (or in
  // the channel, when given).
  void require(const ApiCall& call, const Guild& guild, std::uint64_t required,
               const Channel* channel = nullptr) const;
  // Whether the caller has any bit of `bits` in the guild (or in the channel, when given).
  [[nodiscard]] bool hasAny(const ApiCall& call, const Guild& guild, std::uint64_t bits,
                            const Channel* channel = nullptr) const;
  // 403 MISSING_PERMISSIONS unless the caller stands above the target in the role hierarchy:
  // the owner stands above everyone, nobody above the owner, otherwise the highest role decides.
  void requireAbove(const ApiCall& call, const Guild& guild, Snowflake targetUserId) const;
  // 403 MISSING_PERMISSIONS unless the caller may hand out or change the role: the owner may,
  // others only roles below their own highest role.
  void requireRoleBelow(const ApiCall& call, const Guild& guild, Snowflake roleId) const;

 private:
  const InstanceModel& model_;
};

}  // namespace nerix::instance
