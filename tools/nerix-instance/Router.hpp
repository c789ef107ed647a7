#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ApiExchange.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// The instance's public HTTP surface: the discovery document and the REST routes under
// "/api/v1". Every answer that is not 2xx carries the service's error body.
class Router {
 public:
  // `origin` is how clients reach this instance, e.g. "http://127.0.0.1:49427".
  Router(InstanceModel& model, std::string origin, bool tls);

  [[nodiscard]] ApiResponse handle(const ApiRequest& request);
  // The user whose session token the request carries, if it carries a valid one.
  [[nodiscard]] std::optional<Snowflake> sessionUser(const ApiRequest& request) const;

 private:
  struct Call {
    const ApiRequest& request;
    const User* user;  // null on routes that need no session
    std::vector<std::string_view> params;
  };
  using Handler = ApiResponse (Router::*)(const Call&);
  struct Route {
    std::string_view method;
    std::string_view pattern;  // below the API prefix
    bool needsSession;
    Handler handler;
  };

  ApiResponse dispatchApi(const ApiRequest& request, std::string_view path);

  ApiResponse login(const Call& call);
  ApiResponse logout(const Call& call);
  ApiResponse currentUser(const Call& call);
  ApiResponse currentUserGuilds(const Call& call);
  ApiResponse currentUserChannels(const Call& call);
  ApiResponse guildChannels(const Call& call);
  ApiResponse channelMessages(const Call& call);
  ApiResponse createMessage(const Call& call);
  ApiResponse channelMessage(const Call& call);

  // The channel named by the first path parameter, readable by the caller, or an error thrown.
  const Channel& readableChannel(const Call& call) const;

  static const std::vector<Route>& routes();

  InstanceModel& model_;
  std::string origin_;
  bool tls_;
};

}  // namespace nerix::instance
