/*
 * Registers the REST handlers for guilds, roles and members and implements them over an access
 * helper, the model and a ModelEditor that applies changes. Each handler resolves the guild from
 * path parameter 0 through memberGuild and runs the permission checks (require, requireRoleBelow,
 * requireAbove). Only after those checks does it call the editor. Failures leave through failWith
 * or failField, which end the handler because the code dereferences right after them.
 */
#include "GuildRoutes.hpp"

#include <algorithm>
#include <boost/json/array.hpp>

#include "ApiExchange.hpp"
#include "EntityBodies.hpp"
#include "ErrorBody.hpp"
#include "Permissions.hpp"
#include "QueryString.hpp"
#include "RequestBody.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

// The upper bound for limit in members; the error message quotes the same 1000.
constexpr std::uint64_t kMaxMemberPage = 1000;

}  // namespace

GuildRoutes::GuildRoutes(InstanceModel& model, ModelEditor& editor)
    : model_(model), editor_(editor), access_(model) {}

void GuildRoutes::addTo(std::vector<ApiRoute>& routes) {
  const auto add = [&](std::string_view method, std::string_view pattern,
                       ApiResponse (GuildRoutes::*handler)(const ApiCall&)) {
    routes.push_back(ApiRoute{method, pattern, true, handledBy(this, handler)});
  };
  add("GET", "/guilds/*", &GuildRoutes::getGuild);
  add("PATCH", "/guilds/*", &GuildRoutes::updateGuild);
  // Although it sits under /users/@me, this route still takes the guild from parameter 0.
  add("DELETE", "/users/@me/guilds/*", &GuildRoutes::leaveGuild);
  add("GET", "/guilds/*/channels", &GuildRoutes::channels);
  add("POST", "/guilds/*/channels", &GuildRoutes::createChannel);
  add("GET", "/guilds/*/roles", &GuildRoutes::roles);
  add("POST", "/guilds/*/roles", &GuildRoutes::createRole);
  add("PATCH", "/guilds/*/roles/*", &GuildRoutes::updateRole);
  add("DELETE", "/guilds/*/roles/*", &GuildRoutes::deleteRole);
  add("GET", "/guilds/*/members", &GuildRoutes::members);
  add("GET", "/guilds/*/members/*", &GuildRoutes::member);
  add("PATCH", "/guilds/*/members/*", &GuildRoutes::updateMember);
  add("DELETE", "/guilds/*/members/*", &GuildRoutes::removeMember);
  add("PUT", "/guilds/*/members/*/roles/*", &GuildRoutes::addMemberRole);
  add("DELETE", "/guilds/*/members/*/roles/*", &GuildRoutes::removeMemberRole);
}

const Role& GuildRoutes::existingRole(const ApiCall& call, const Guild& guild,
                                      std::size_t param) const {
  // A malformed id and an id the guild does not have both end in 404 UNKNOWN_ROLE.
  const auto id = parseSnowflake(call.params.at(param));
  const Role* role = id ? guild.role(*id) : nullptr;
  if (role == nullptr) failWith(404, "UNKNOWN_ROLE", "Unknown role");
  return *role;
}

ApiResponse GuildRoutes::getGuild(const ApiCall& call) {
  const Guild& guild = access_.memberGuild(call, 0);
  json::object payload = guildPayload(guild);
  // Roles, emojis and stickers are added to the base guild payload and replace any keys of the
  // same name.
  payload["roles"] = rolesPayload(guild);
  payload["emojis"] = emojisPayload(guild);
  payload["stickers"] = stickersPayload(guild);
  return jsonResponse(200, payload);
}

ApiResponse GuildRoutes::updateGuild(const ApiCall& call) {
  const Guild& guild = access_.memberGuild(call, 0);
  access_.require(call, guild, permission::kManageGuild);
  return jsonResponse(200, editor_.updateGuild(guild.id, guildPatchFrom(jsonBody(call.request))));
}

ApiResponse GuildRoutes::leaveGuild(const ApiCall& call) {
  const Guild& guild = access_.memberGuild(call, 0);
  // Leaving needs no permission; the member removed is always the caller.
  editor_.removeMember(guild.id, call.user->id);
  return noContent();
}

ApiResponse GuildRoutes::channels(const ApiCall& call) {
  const Guild& guild = access_.memberGuild(call, 0);
  // Every channel of the guild, as READY has them; clients decide what they may view.
  json::array list;
  for (const Channel* channel : model_.channelsOf(guild.id)) {
    list.push_back(channelPayload(model_, *channel));
  }
  return jsonResponse(200, list);
}

ApiResponse GuildRoutes::createChannel(const ApiCall& call) {
  const Guild& guild = access_.memberGuild(call, 0);
  access_.require(call, guild, permission::kManageChannels);
  const json::object body = jsonBody(call.request);
  const ChannelPatch patch = channelPatchFrom(body);
  // Setting permission overwrites while creating a channel also needs Manage Roles, on top of
  // Manage Channels.
  if (patch.overwrites) access_.require(call, guild, permission::kManageRoles);
  return jsonResponse(200, editor_.createChannel(guild.id, newChannelTypeFrom(body), patch));
}

ApiResponse GuildRoutes::roles(const ApiCall& call) {
  return jsonResponse(200, rolesPayload(access_.memberGuild(call, 0)));
}

ApiResponse GuildRoutes::createRole(const ApiCall& call) {
  const Guild& guild = access_.memberGuild(call, 0);
  access_.require(call, guild, permission::kManageRoles);
  const RolePatch patch = rolePatchFrom(optionalJsonBody(call.request));
  // Nobody hands out permissions they do not have themselves.
  if (patch.permissions) access_.require(call, guild, *patch.permissions);
  return jsonResponse(200, editor_.createRole(guild.id, patch));
}

ApiResponse GuildRoutes::updateRole(const ApiCall& call) {
  const Guild& guild = access_.memberGuild(call, 0);
  access_.require(call, guild, permission::kManageRoles);
  const Role& role = existingRole(call, guild, 1);
  access_.requireRoleBelow(call, guild, role.id);
  const RolePatch patch = rolePatchFrom(jsonBody(call.request));
  // The caller needs only the bits the patch adds beyond the role's current permissions. For
  // example, a role with 0b011 patched to 0b110 requires only 0b100.
  if (patch.permissions) access_.require(call, guild, *patch.permissions & ~role.permissions);
  // Non-owners cannot move a role to or above the position of their own highest role.
  if (patch.position && guild.ownerId != call.user->id &&
      *patch.position >= highestRolePosition(guild, call.user->id)) {
    failWith(403, "MISSING_PERMISSIONS", "Missing permissions");
  }
  return jsonResponse(200, editor_.updateRole(guild.id, role.id, patch));
}

ApiResponse GuildRoutes::deleteRole(const ApiCall& call) {
  const Guild& guild = access_.memberGuild(call, 0);
  access_.require(call, guild, permission::kManageRoles);
  const Role& role = existingRole(call, guild, 1);
  access_.requireRoleBelow(call, guild, role.id);
  editor_.deleteRole(guild.id, role.id);
  return noContent();
}

ApiResponse GuildRoutes::members(const ApiCall& call) {
  const Guild& guild = access_.memberGuild(call, 0);
  const auto params = parseQuery(call.request.query());
  if (!params) failWith(400, "BAD_REQUEST", "The query string is malformed");
  // Without parameters the page holds one member, and after 0 starts from the lowest user id.
  std::uint64_t limit = 1;
  Snowflake after = 0;
  if (const auto found = params->find("limit"); found != params->end()) {
    // limit is parsed as a snowflake, so negative or non-numeric text fails the same check as an
    // out-of-range number.
    const auto value = parseSnowflake(found->second);
    if (!value || *value < 1 || *value > kMaxMemberPage) {
      failField("limit", "NUMBER_TYPE_MAX", "Must be an integer from 1 to 1000");
    }
    limit = *value;
  }
  if (const auto found = params->find("after"); found != params->end()) {
    const auto value = parseSnowflake(found->second);
    if (!value) failField("after", "SNOWFLAKE_TYPE", "Must be a snowflake");
    after = *value;
  }
  // Members in user id order, those after `after`.
  std::vector<const Member*> sorted;
  for (const auto& candidate : guild.members) {
    // Members are filtered before sorting. For example, after=5 with ids 9, 3 and 7 keeps 7 and 9,
    // and limit=1 then returns only 7.
    if (candidate.userId > after) sorted.push_back(&candidate);
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const Member* a, const Member* b) { return a->userId < b->userId; });
  json::array list;
  for (const Member* candidate : sorted) {
    if (list.size() == limit) break;
    list.push_back(memberPayload(model_, *candidate));
  }
  return jsonResponse(200, list);
}

ApiResponse GuildRoutes::member(const ApiCall& call) {
  const Guild& guild = access_.memberGuild(call, 0);
  const Member* found = guild.member(access_.userParam(call, 1));
  if (found == nullptr) failWith(404, "UNKNOWN_MEMBER", "Unknown member");
  return jsonResponse(200, memberPayload(model_, *found));
}

void GuildRoutes::checkMemberPatch(const ApiCall& call, const Guild& guild, const Member& target,
                                   const MemberPatch& patch) const {
  // Acting on oneself is decided by user id alone.
  const bool self = target.userId == call.user->id;
  if (patch.nick) {
    if (self) {
      access_.require(call, guild, permission::kChangeNickname);
    } else {
      access_.require(call, guild, permission::kManageNicknames);
      // Changing another member's nickname also requires ranking above them.
      access_.requireAbove(call, guild, target.userId);
    }
  }
  if (patch.roles) {
    access_.require(call, guild, permission::kManageRoles);
    // Only roles below one's own may be given or taken away.
    for (const Snowflake roleId : *patch.roles) {
      // Only changed roles are checked: added roles here and removed roles below. For example, a
      // target with {A,B} patched to {B,C} checks A and C, while B stays unchecked even if it
      // ranks above the caller.
      if (!containsId(target.roleIds, roleId)) access_.requireRoleBelow(call, guild, roleId);
    }
    for (const Snowflake roleId : target.roleIds) {
      if (!containsId(*patch.roles, roleId)) access_.requireRoleBelow(call, guild, roleId);
    }
  }
  if (patch.mute) access_.require(call, guild, permission::kMuteMembers);
  if (patch.deaf) access_.require(call, guild, permission::kDeafenMembers);
  // Muting or deafening oneself needs only the permission, with no hierarchy check.
  if ((patch.mute || patch.deaf) && !self) access_.requireAbove(call, guild, target.userId);
}

ApiResponse GuildRoutes::updateMember(const ApiCall& call) {
  const Guild& guild = access_.memberGuild(call, 0);
  const Member* target = guild.member(access_.userParam(call, 1));
  if (target == nullptr) failWith(404, "UNKNOWN_MEMBER", "Unknown member");
  const MemberPatch patch = memberPatchFrom(jsonBody(call.request));
  checkMemberPatch(call, guild, *target, patch);
  return jsonResponse(200, editor_.updateMember(guild.id, target->userId, patch));
}

ApiResponse GuildRoutes::removeMember(const ApiCall& call) {
  const Guild& guild = access_.memberGuild(call, 0);
  const Snowflake target = access_.userParam(call, 1);
  if (guild.member(target) == nullptr) failWith(404, "UNKNOWN_MEMBER", "Unknown member");
  // Removing oneself needs no permission, the same as leaveGuild.
  if (target != call.user->id) {
    access_.require(call, guild, permission::kKickMembers);
    access_.requireAbove(call, guild, target);
  }
  editor_.removeMember(guild.id, target);
  return noContent();
}

ApiResponse GuildRoutes::addMemberRole(const ApiCall& call) {
  const Guild& guild = access_.memberGuild(call, 0);
  const Member* target = guild.member(access_.userParam(call, 1));
  if (target == nullptr) failWith(404, "UNKNOWN_MEMBER", "Unknown member");
  const Role& role = existingRole(call, guild, 2);
  MemberPatch patch;
  // The full role list is rebuilt from the current one, so checkMemberPatch sees only the new role
  // as a change. Adding a role the member already holds leaves the list unchanged, and then only
  // Manage Roles is checked.
  patch.roles = target->roleIds;
  if (!containsId(*patch.roles, role.id)) patch.roles->push_back(role.id);
  checkMemberPatch(call, guild, *target, patch);
  // The editor's result is discarded, and the response is 204 with no body.
  editor_.updateMember(guild.id, target->userId, patch);
  return noContent();
}

ApiResponse GuildRoutes::removeMemberRole(const ApiCall& call) {
  const Guild& guild = access_.memberGuild(call, 0);
  const Member* target = guild.member(access_.userParam(call, 1));
  if (target == nullptr) failWith(404, "UNKNOWN_MEMBER", "Unknown member");
  const Role& role = existingRole(call, guild, 2);
  MemberPatch patch;
  patch.roles = target->roleIds;
  // Removing a role the member does not have leaves the list unchanged, so only Manage Roles is
  // checked.
  std::erase(*patch.roles, role.id);
  checkMemberPatch(call, guild, *target, patch);
  editor_.updateMember(guild.id, target->userId, patch);
  return noContent();
}

}  // namespace nerix::instance
