/*
 * Serves the caller's relationship endpoints: listing them, sending a friend request by username,
 * and setting or removing a relationship with a user named by id. Reads go through the model,
 * while every change goes through ModelEditor's relate or unrelate. Failures leave through
 * failWith or failField, which throw, so code after a failed check never runs.
 */
#include "RelationshipRoutes.hpp"

#include <boost/json/array.hpp>

#include "ApiExchange.hpp"
#include "ErrorBody.hpp"
#include "RequestBody.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

}  // namespace

RelationshipRoutes::RelationshipRoutes(InstanceModel& model, ModelEditor& editor)
    : model_(model), editor_(editor) {}

void RelationshipRoutes::addTo(std::vector<ApiRoute>& routes) {
  const auto add = [&](std::string_view method, std::string_view pattern,
                       ApiResponse (RelationshipRoutes::*handler)(const ApiCall&)) {
    routes.push_back(ApiRoute{method, pattern, true, handledBy(this, handler)});
  };
  add("GET", "/users/@me/relationships", &RelationshipRoutes::list);
  add("POST", "/users/@me/relationships", &RelationshipRoutes::requestByName);
  add("PUT", "/users/@me/relationships/*", &RelationshipRoutes::relate);
  add("DELETE", "/users/@me/relationships/*", &RelationshipRoutes::remove);
}

ApiResponse RelationshipRoutes::list(const ApiCall& call) {
  json::array relationships;
  for (const Relationship* relationship : model_.relationshipsOf(call.user->id)) {
    relationships.push_back(relationshipPayload(model_, *relationship));
  }
  return jsonResponse(200, relationships);
}

ApiResponse RelationshipRoutes::requestByName(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const std::string username = requiredString(body, "username");
  const auto discriminator = optionalString(body, "discriminator");
  const User* target = model_.userByUsername(username);
  // Without a discriminator, any user with the username matches; a given discriminator must equal
  // the target's exactly.
  if (target == nullptr || (discriminator && *discriminator != target->discriminator)) {
    failWith(400, "NO_USERS_WITH_KORVELTAG_EXIST", "No user has that username");
  }
  editor_.relate(call.user->id, target->id, RelationshipType::OutgoingRequest);
  return noContent();
}

ApiResponse RelationshipRoutes::relate(const ApiCall& call) {
  const auto id = parseSnowflake(call.params.at(0));
  if (!id || model_.user(*id) == nullptr) failWith(404, "UNKNOWN_USER", "Unknown user");
  const json::object body = optionalJsonBody(call.request);
  // An empty body, an absent type or a null type means a friend request; type 1 also gives
  // OutgoingRequest, and only 2 blocks.
  RelationshipType type = RelationshipType::OutgoingRequest;
  if (const auto* value = body.if_contains("type"); value != nullptr && !value->is_null()) {
    if (!value->is_int64() || (value->get_int64() != 1 && value->get_int64() != 2)) {
      failField("type", "BASE_TYPE_CHOICES", "Must be 1 (friend) or 2 (block)");
    }
    if (value->get_int64() == 2) type = RelationshipType::Blocked;
  }
  editor_.relate(call.user->id, *id, type);
  return noContent();
}

ApiResponse RelationshipRoutes::remove(const ApiCall& call) {
  const auto id = parseSnowflake(call.params.at(0));
  // The target must exist even when the caller has no relationship with them to remove.
  if (!id || model_.user(*id) == nullptr) failWith(404, "UNKNOWN_USER", "Unknown user");
  editor_.unrelate(call.user->id, *id);
  return noContent();
}

}  // namespace nerix::instance
