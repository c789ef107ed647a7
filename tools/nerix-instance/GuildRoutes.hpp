#pragma once

#include <vector>

#include "ApiRoute.hpp"
#include "InstanceModel.hpp"
#include "ModelEditor.hpp"
#include "RouteAccess.hpp"

namespace nerix::instance {

// Guilds the caller is a member of: the guild itself, its channels, roles and members, and
// leaving it.
class GuildRoutes {
 public:
  GuildRoutes(InstanceModel& model, ModelEditor& editor);

  void addTo(std::vector<ApiRoute>& routes);

 private:
  ApiResponse getGuild(const ApiCall& call);
  ApiResponse updateGuild(const ApiCall& call);
  ApiResponse leaveGuild(const ApiCall& call);
  ApiResponse channels(const ApiCall& call);
  ApiResponse createChannel(const ApiCall& call);
  ApiResponse roles(const ApiCall& call);
  ApiResponse createRole(const ApiCall& call);
  ApiResponse updateRole(const ApiCall& call);
  ApiResponse deleteRole(const ApiCall& call);
  ApiResponse members(const ApiCall& call);
  ApiResponse member(const ApiCall& call);
  ApiResponse updateMember(const ApiCall& call);
  ApiResponse removeMember(const ApiCall& call);
  ApiResponse addMemberRole(const ApiCall& call);
  ApiResponse removeMemberRole(const ApiCall& call);

  // The role named by a path parameter, or 404 UNKNOWN_ROLE.
  const Role& existingRole(const ApiCall& call, const Guild& guild, std::size_t param) const;
  // Checks the caller may set the target's nickname and roles as the patch asks.
  void checkMemberPatch(const ApiCall& call, const Guild& guild, const Member& target,
                        const MemberPatch& patch) const;

  InstanceModel& model_;
  ModelEditor& editor_;
  RouteAccess access_;
};

}  // namespace nerix::instance
