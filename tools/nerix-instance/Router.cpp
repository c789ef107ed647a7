/*
 * Answers each HTTP request of the instance. The constructor fills one ordered route table, first
 * from every route group's addTo and then with the four routes served here. handle sends a request
 * to the discovery document, to dispatchApi for paths under the API prefix, or to a 404.
 * dispatchApi takes the first route whose pattern and method both match, checks the session token
 * when the route needs one, and hands the handler an ApiCall. An ApiFailure thrown on the way
 * becomes the answer itself, and any other std::exception becomes a 500.
 */
#include "Router.hpp"

#include <charconv>
#include <exception>

#include "Credentials.hpp"
#include "DiscoveryDocument.hpp"
#include "ErrorBody.hpp"
#include "PathPattern.hpp"
#include "QueryString.hpp"
#include "RequestBody.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

constexpr std::string_view kDiscoveryPath = "/.well-known/korvel";
constexpr std::string_view kApiPrefix = "/api/v1";
}  // namespace

// Router.hpp declares links_ before auth_ and accounts_, so links_ is built before they take a
// reference to it.
Router::Router(InstanceModel& model, Outbox& outbox, ModelEditor& editor, std::string origin,
               bool tls)
    : model_(model),
      origin_(std::move(origin)),
      tls_(tls),
      auth_(model, outbox, links_),
      accounts_(model, outbox, links_, auth_),
      handoffs_(model),
      sudo_(model, outbox),
      sessions_(model),
      guilds_(model, editor),
      reactions_(model, editor),
      pins_(model, editor),
      scheduled_(model),
      channels_(model, editor),
      relationships_(model, editor) {
  // Every route registered here needs a session, so dispatchApi only reaches these handlers with a
  // non-null call.user.
  const auto add = [&](std::string_view method, std::string_view pattern,
                       ApiResponse (Router::*handler)(const Call&)) {
    routes_.push_back(ApiRoute{method, pattern, true, handledBy(this, handler)});
  };
  // Order matters: dispatchApi tries routes in the order they are pushed and stops at the first
  // whose pattern and method both match.
  auth_.addTo(routes_);
  accounts_.addTo(routes_);
  handoffs_.addTo(routes_);
  sudo_.addTo(routes_);
  sessions_.addTo(routes_);
  guilds_.addTo(routes_);
  // Below a message's path: before the channel routes, which would take them for messages.
  reactions_.addTo(routes_);
  pins_.addTo(routes_);
  scheduled_.addTo(routes_);
  channels_.addTo(routes_);
  relationships_.addTo(routes_);
  // These come last, so an earlier group's pattern that also matches one of these paths with the
  // same method is tried first.
  add("POST", "/auth/logout", &Router::logout);
  add("GET", "/users/@me", &Router::currentUser);
  add("GET", "/users/@me/guilds", &Router::currentUserGuilds);
  add("GET", "/users/@me/channels", &Router::currentUserChannels);
}

std::optional<Snowflake> Router::sessionUser(const ApiRequest& request) const {
  // The header carries the raw session token, without a scheme word.
  const User* user = model_.userForToken(request.header("authorization"));
  return user != nullptr ? std::optional(user->id) : std::nullopt;
}

ApiResponse Router::handle(const ApiRequest& request) {
  try {
    const std::string_view path = request.path();
    // The match must be exact: the discovery path with a trailing slash falls through to the 404
    // below.
    if (path == kDiscoveryPath) {
      if (request.method != "GET") {
        // Any method but GET on the discovery path gets a 405 answer instead of the document.
        failWith(405, "METHOD_NOT_ALLOWED", "405: Method Not Allowed");
      }
      return jsonResponse(200, discoveryDocument(origin_, tls_));
    }
    // The prefix must be followed by '/' and more. "/api/v1/users/@me" is dispatched as
    // "/users/@me", while "/api/v1" and "/api/v1x" get the 404 below.
    if (path.starts_with(kApiPrefix) && path.size() > kApiPrefix.size() &&
        path[kApiPrefix.size()] == '/') {
      return dispatchApi(request, path.substr(kApiPrefix.size()));
    }
    return errorResponse(404, "NOT_FOUND", "404: Not Found");
  } catch (const ApiFailure& failure) {
    // Error answers built by route code travel as ApiFailure and are returned unchanged.
    return failure.response;
  } catch (const std::exception&) {
    // Other exceptions never pass their text to the client; the body is a fixed 500.
    return errorResponse(500, "INTERNAL_SERVER_ERROR", "Internal server error");
  }
}

ApiResponse Router::dispatchApi(const ApiRequest& request, std::string_view path) {
  // pathKnown records that some route matched the path, even with another method, so a 405 can be
  // told from a 404.
  bool pathKnown = false;
  for (const auto& route : routes_) {
    auto params = matchPath(route.pattern, path);
    if (!params) continue;
    pathKnown = true;
    if (route.method != request.method) continue;
    const User* user = nullptr;
    if (route.needsSession) {
      // A missing or unknown token fails with 401 before the handler runs. For a valid token,
      // touchSession is called first, so it happens even when the handler then fails.
      user = model_.userForToken(request.header("authorization"));
      if (user == nullptr) failWith(401, "UNAUTHORIZED", "401: Unauthorized");
      model_.touchSession(request.header("authorization"));
    }
    // params holds the path parts matched by the pattern's wildcards, in order, and handlers read
    // them by index.
    return route.handler(Call{request, user, std::move(*params)});
  }
  // Example: DELETE on "/users/@me" matches only the path of the GET route, so the answer is 405,
  // not 404.
  if (pathKnown) failWith(405, "METHOD_NOT_ALLOWED", "405: Method Not Allowed");
  failWith(404, "NOT_FOUND", "404: Not Found");
}

ApiResponse Router::logout(const Call& call) {
  // The route needs a session, so the header here holds a token that dispatchApi has already
  // accepted.
  model_.closeSession(call.request.header("authorization"));
  ApiResponse response;
  response.status = 204;
  return response;
}

ApiResponse Router::currentUser(const Call& call) {
  return jsonResponse(200, privateUserPayload(*call.user));
}

ApiResponse Router::currentUserGuilds(const Call& call) {
  json::array list;
  // Guilds come out in the order guildsOf gives them, each as guildPayload.
  for (const Guild* guild : model_.guildsOf(call.user->id)) list.push_back(guildPayload(*guild));
  return jsonResponse(200, list);
}

ApiResponse Router::currentUserChannels(const Call& call) {
  json::array list;
  for (const Channel* channel : model_.privateChannelsOf(call.user->id)) {
    list.push_back(channelPayload(model_, *channel));
  }
  return jsonResponse(200, list);
}

}  // namespace nerix::instance
