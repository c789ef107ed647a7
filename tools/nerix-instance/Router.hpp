#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AccountRoutes.hpp"
#include "ApiExchange.hpp"
#include "ApiRoute.hpp"
#include "AuthRoutes.hpp"
#include "ChannelRoutes.hpp"
#include "GuildRoutes.hpp"
#include "HandoffRoutes.hpp"
#include "InstanceModel.hpp"
#include "LinkTokens.hpp"
#include "ModelEditor.hpp"
#include "Outbox.hpp"
#include "PinRoutes.hpp"
#include "ReactionRoutes.hpp"
#include "RelationshipRoutes.hpp"
#include "ScheduledMessageRoutes.hpp"
#include "SessionRoutes.hpp"
#include "SudoRoutes.hpp"

namespace nerix::instance {

// The instance's public HTTP surface: the discovery document and the REST routes under
// "/api/v1". Every answer that is not 2xx carries the service's error body.
class Router {
 public:
  // `origin` is how clients reach this instance, e.g. "http://127.0.0.1:49427".
  Router(InstanceModel& model, Outbox& outbox, ModelEditor& editor, std::string origin, bool tls);
  // The routes point back at this object.
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  [[nodiscard]] ApiResponse handle(const ApiRequest& request);
  // See AccountRoutes::mailEmailRevert.
  bool mailEmailRevert(std::string_view email) { return accounts_.mailEmailRevert(email); }
  // The user whose session token the request carries, if it carries a valid one.
  [[nodiscard]] std::optional<Snowflake> sessionUser(const ApiRequest& request) const;

 private:
  using Call = ApiCall;

  ApiResponse dispatchApi(const ApiRequest& request, std::string_view path);

  ApiResponse logout(const Call& call);
  ApiResponse currentUser(const Call& call);
  ApiResponse currentUserGuilds(const Call& call);
  ApiResponse currentUserChannels(const Call& call);

  InstanceModel& model_;
  std::string origin_;
  bool tls_;
  LinkTokens links_;
  AuthRoutes auth_;
  AccountRoutes accounts_;
  HandoffRoutes handoffs_;
  SudoRoutes sudo_;
  SessionRoutes sessions_;
  GuildRoutes guilds_;
  ReactionRoutes reactions_;
  PinRoutes pins_;
  ScheduledMessageRoutes scheduled_;
  ChannelRoutes channels_;
  RelationshipRoutes relationships_;
  std::vector<ApiRoute> routes_;
};

}  // namespace nerix::instance
