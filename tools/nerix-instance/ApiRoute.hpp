#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "ApiExchange.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// One routed REST request: the request, the caller when the route needs a session, and the
// values of the path's `*` segments.
struct ApiCall {
  const ApiRequest& request;
  const User* user;  // null on routes that need no session
  std::vector<std::string_view> params;
};

// A REST route below "/api/v1". Handlers answer or throw ApiFailure.
struct ApiRoute {
  using Handler = std::function<ApiResponse(const ApiCall&)>;
  std::string_view method;
  std::string_view pattern;
  bool needsSession;
  Handler handler;
};

// A handler that calls a member function of `owner`.
template <typename Owner>
ApiRoute::Handler handledBy(Owner* owner, ApiResponse (Owner::*method)(const ApiCall&)) {
  return [owner, method](const ApiCall& call) { return (owner->*method)(call); };
}

}  // namespace nerix::instance
