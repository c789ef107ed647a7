/*
 * Shared access checks for route handlers: resolving guild, channel and user path parameters, and
 * comparing the caller's permissions and role rank. Every failed check throws through failWith, so
 * a returned reference names an existing object the caller passed. Existence is checked before
 * access, giving 404 before 403.
 */
#include "RouteAccess.hpp"

#include "Permissions.hpp"
#include "RequestBody.hpp"

namespace nerix::instance {

RouteAccess::RouteAccess(const InstanceModel& model) : model_(model) {}

const Guild& RouteAccess::memberGuild(const ApiCall& call, std::size_t param) const {
  const auto id = parseSnowflake(call.params.at(param));
  const Guild* guild = id ? model_.guild(*id) : nullptr;
  if (guild == nullptr) failWith(404, "UNKNOWN_GUILD", "Unknown guild");
  // A guild that exists but that the caller is not in gives 403, not 404.
  if (!model_.isMember(call.user->id, *guild)) failWith(403, "MISSING_ACCESS", "Missing access");
  return *guild;
}

const Channel& RouteAccess::readableChannel(const ApiCall& call, std::size_t param) const {
  const auto id = parseSnowflake(call.params.at(param));
  const Channel* channel = id ? model_.channel(*id) : nullptr;
  if (channel == nullptr) failWith(404, "UNKNOWN_CHANNEL", "Unknown channel");
  if (!model_.canRead(call.user->id, *channel)) failWith(403, "MISSING_ACCESS", "Missing access");
  return *channel;
}

Snowflake RouteAccess::userParam(const ApiCall& call, std::size_t param) const {
  const std::string_view text = call.params.at(param);
  // "%40me" is "@me" percent-encoded, and is accepted in case the path arrives undecoded.
  if (text == "@me" || text == "%40me") return call.user->id;
  const auto id = parseSnowflake(text);
  if (!id || model_.user(*id) == nullptr) failWith(404, "UNKNOWN_USER", "Unknown user");
  return *id;
}

void RouteAccess::require(const ApiCall& call, const Guild& guild, std::uint64_t required,
                          const Channel* channel) const {
  // Every bit of required must be granted; hasAny below needs just one.
  if ((computePermissions(guild, call.user->id, channel) & required) != required) {
    failWith(403, "MISSING_PERMISSIONS", "Missing permissions");
  }
}

bool RouteAccess::hasAny(const ApiCall& call, const Guild& guild, std::uint64_t bits,
                         const Channel* channel) const {
  return (computePermissions(guild, call.user->id, channel) & bits) != 0;
}

void RouteAccess::requireAbove(const ApiCall& call, const Guild& guild,
                               Snowflake targetUserId) const {
  const Snowflake self = call.user->id;
  // The owner passes every rank check; nobody else may act on the owner, and equal top positions
  // also fail, such as 3 against 3.
  if (guild.ownerId == self) return;
  if (guild.ownerId == targetUserId ||
      highestRolePosition(guild, self) <= highestRolePosition(guild, targetUserId)) {
    failWith(403, "MISSING_PERMISSIONS", "Missing permissions");
  }
}

void RouteAccess::requireRoleBelow(const ApiCall& call, const Guild& guild,
                                   Snowflake roleId) const {
  if (guild.ownerId == call.user->id) return;
  const Role* role = guild.role(roleId);
  // An unknown role id passes this check, while a role at the caller's own highest position is
  // refused.
  if (role != nullptr && role->position >= highestRolePosition(guild, call.user->id)) {
    failWith(403, "MISSING_PERMISSIONS", "Missing permissions");
  }
}

}  // namespace nerix::instance
