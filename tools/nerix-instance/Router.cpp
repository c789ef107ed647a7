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
constexpr std::size_t kMaxMessageLength = 2000;
constexpr std::size_t kMaxNonceLength = 64;
constexpr std::size_t kDefaultPageSize = 50;
constexpr std::size_t kMaxPageSize = 100;

std::size_t codePoints(std::string_view utf8) {
  // Count the bytes that start a character; the JSON parser has already rejected bad UTF-8.
  std::size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

MessagePage pageFromQuery(std::string_view query) {
  const auto params = parseQuery(query);
  if (!params) failWith(400, "BAD_REQUEST", "The query string is malformed");
  MessagePage page;
  page.limit = kDefaultPageSize;
  if (const auto limit = params->find("limit"); limit != params->end()) {
    const auto value = parseSnowflake(limit->second);
    if (!value || *value < 1 || *value > kMaxPageSize) {
      failField("limit", "NUMBER_TYPE_MAX", "Must be an integer from 1 to 100");
    }
    page.limit = static_cast<std::size_t>(*value);
  }
  int cursors = 0;
  for (const auto& [name, anchor] : {std::pair{"before", MessagePage::Anchor::Before},
                                     std::pair{"after", MessagePage::Anchor::After},
                                     std::pair{"around", MessagePage::Anchor::Around}}) {
    const auto found = params->find(std::string_view(name));
    if (found == params->end()) continue;
    const auto cursor = parseSnowflake(found->second);
    if (!cursor) failField(name, "SNOWFLAKE_TYPE", "Must be a snowflake");
    page.anchor = anchor;
    page.cursor = *cursor;
    ++cursors;
  }
  if (cursors > 1) {
    failWith(400, "INVALID_FORM_BODY", "Only one of before, after and around may be given");
  }
  return page;
}

}  // namespace

Router::Router(InstanceModel& model, Outbox& outbox, std::string origin, bool tls)
    : model_(model),
      origin_(std::move(origin)),
      tls_(tls),
      auth_(model, outbox, links_),
      accounts_(model, outbox, links_, auth_),
      handoffs_(model),
      sudo_(model, outbox),
      sessions_(model) {
  const auto add = [&](std::string_view method, std::string_view pattern,
                       ApiResponse (Router::*handler)(const Call&)) {
    routes_.push_back(ApiRoute{method, pattern, true, handledBy(this, handler)});
  };
  auth_.addTo(routes_);
  accounts_.addTo(routes_);
  handoffs_.addTo(routes_);
  sudo_.addTo(routes_);
  sessions_.addTo(routes_);
  add("POST", "/auth/logout", &Router::logout);
  add("GET", "/users/@me", &Router::currentUser);
  add("GET", "/users/@me/guilds", &Router::currentUserGuilds);
  add("GET", "/users/@me/channels", &Router::currentUserChannels);
  add("GET", "/guilds/*/channels", &Router::guildChannels);
  add("GET", "/channels/*/messages", &Router::channelMessages);
  add("POST", "/channels/*/messages", &Router::createMessage);
  add("GET", "/channels/*/messages/*", &Router::channelMessage);
}

std::optional<Snowflake> Router::sessionUser(const ApiRequest& request) const {
  // The header carries the raw session token, without a scheme word.
  const User* user = model_.userForToken(request.header("authorization"));
  return user != nullptr ? std::optional(user->id) : std::nullopt;
}

ApiResponse Router::handle(const ApiRequest& request) {
  try {
    const std::string_view path = request.path();
    if (path == kDiscoveryPath) {
      if (request.method != "GET") {
        failWith(405, "METHOD_NOT_ALLOWED", "405: Method Not Allowed");
      }
      return jsonResponse(200, discoveryDocument(origin_, tls_));
    }
    if (path.starts_with(kApiPrefix) && path.size() > kApiPrefix.size() &&
        path[kApiPrefix.size()] == '/') {
      return dispatchApi(request, path.substr(kApiPrefix.size()));
    }
    return errorResponse(404, "NOT_FOUND", "404: Not Found");
  } catch (const ApiFailure& failure) {
    return failure.response;
  } catch (const std::exception&) {
    return errorResponse(500, "INTERNAL_SERVER_ERROR", "Internal server error");
  }
}

ApiResponse Router::dispatchApi(const ApiRequest& request, std::string_view path) {
  bool pathKnown = false;
  for (const auto& route : routes_) {
    auto params = matchPath(route.pattern, path);
    if (!params) continue;
    pathKnown = true;
    if (route.method != request.method) continue;
    const User* user = nullptr;
    if (route.needsSession) {
      user = model_.userForToken(request.header("authorization"));
      if (user == nullptr) failWith(401, "UNAUTHORIZED", "401: Unauthorized");
      model_.touchSession(request.header("authorization"));
    }
    return route.handler(Call{request, user, std::move(*params)});
  }
  if (pathKnown) failWith(405, "METHOD_NOT_ALLOWED", "405: Method Not Allowed");
  failWith(404, "NOT_FOUND", "404: Not Found");
}

ApiResponse Router::logout(const Call& call) {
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

ApiResponse Router::guildChannels(const Call& call) {
  const auto id = parseSnowflake(call.params.at(0));
  const Guild* guild = id ? model_.guild(*id) : nullptr;
  if (guild == nullptr) failWith(404, "UNKNOWN_GUILD", "Unknown guild");
  if (!model_.isMember(call.user->id, *guild)) failWith(403, "MISSING_ACCESS", "Missing access");
  json::array list;
  for (const Channel* channel : model_.channelsOf(guild->id)) {
    list.push_back(channelPayload(model_, *channel));
  }
  return jsonResponse(200, list);
}

const Channel& Router::readableChannel(const Call& call) const {
  const auto id = parseSnowflake(call.params.at(0));
  const Channel* channel = id ? model_.channel(*id) : nullptr;
  if (channel == nullptr) failWith(404, "UNKNOWN_CHANNEL", "Unknown channel");
  if (!model_.canRead(call.user->id, *channel)) failWith(403, "MISSING_ACCESS", "Missing access");
  return *channel;
}

ApiResponse Router::channelMessages(const Call& call) {
  const Channel& channel = readableChannel(call);
  const MessagePage page = pageFromQuery(call.request.query());
  json::array list;
  for (const Message* message : model_.messages(channel.id, page)) {
    list.push_back(messagePayload(model_, *message));
  }
  return jsonResponse(200, list);
}

ApiResponse Router::createMessage(const Call& call) {
  const Channel& channel = readableChannel(call);
  const json::object body = jsonBody(call.request);
  std::string content = optionalString(body, "content").value_or("");
  std::optional<std::string> nonce = optionalString(body, "nonce");
  std::uint64_t flags = 0;
  if (const auto* value = body.if_contains("flags"); value != nullptr && !value->is_null()) {
    const auto* number = value->if_int64();
    if (number == nullptr || *number < 0) {
      failField("flags", "BASE_TYPE_INTEGER", "Must be a non-negative integer");
    }
    flags = static_cast<std::uint64_t>(*number);
  }
  if (nonce && nonce->size() > kMaxNonceLength) {
    failField("nonce", "BASE_TYPE_MAX_LENGTH", "Must be 64 or fewer in length");
  }
  if (codePoints(content) > kMaxMessageLength) {
    failField("content", "BASE_TYPE_MAX_LENGTH", "Must be 2000 or fewer in length");
  }
  if (!holdsMessages(channel.type)) {
    failWith(400, "CANNOT_SEND_MESSAGES_IN_NON_TEXT_CHANNEL",
             "Cannot send messages in a non-text channel");
  }
  if (isBlank(content)) failWith(400, "CANNOT_SEND_EMPTY_MESSAGE", "Cannot send an empty message");
  const Message& message =
      model_.postMessage(channel.id, call.user->id, std::move(content), std::move(nonce), flags);
  return jsonResponse(200, messagePayload(model_, message));
}

ApiResponse Router::channelMessage(const Call& call) {
  const Channel& channel = readableChannel(call);
  const auto id = parseSnowflake(call.params.at(1));
  const Message* message = id ? model_.message(channel.id, *id) : nullptr;
  if (message == nullptr) failWith(404, "UNKNOWN_MESSAGE", "Unknown message");
  return jsonResponse(200, messagePayload(model_, *message));
}

}  // namespace nerix::instance
