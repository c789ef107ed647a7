/*
 * Serves two routes over the model's sign-in sessions: a listing of the caller's sessions and a
 * logout that ends a chosen set of them. The listing marks a session current when its id hash
 * matches the session found for the request's authorization header. Both handlers read and change
 * sessions only through the shared InstanceModel, and both dereference call.user, so they expect a
 * resolved caller.
 */
#include "SessionRoutes.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "ErrorBody.hpp"
#include "RequestBody.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

// Upper bound on hashes in one logout request; the error text below repeats the number, so change
// both together.
constexpr std::size_t kMaxHashesPerLogout = 100;

json::value clientInfoPayload(const std::optional<ClientInfo>& info) {
  // A session with no recorded client info is listed with client_info null rather than without the
  // member.
  if (!info) return nullptr;
  // Every session signs in over loopback; there is no place to name beyond that.
  return json::object{
      {"os", info->os},
      {"platform", info->platform},
      {"location", json::object{{"city", "Loopback"}, {"region", nullptr}, {"country", nullptr}}}};
}

}  // namespace

SessionRoutes::SessionRoutes(InstanceModel& model) : model_(model) {}

void SessionRoutes::addTo(std::vector<ApiRoute>& routes) {
  routes.push_back(ApiRoute{"GET", "/auth/sessions", true, handledBy(this, &SessionRoutes::list)});
  routes.push_back(
      ApiRoute{"POST", "/auth/sessions/logout", true, handledBy(this, &SessionRoutes::logout)});
}

ApiResponse SessionRoutes::list(const ApiCall& call) {
  // Null when the authorization header names no known session, in which case no listed session is
  // marked current.
  const AuthSession* current = model_.sessionForToken(call.request.header("authorization"));
  json::array sessions;
  for (const AuthSession* session : model_.sessionsOf(call.user->id)) {
    sessions.push_back(json::object{
        {"id_hash", session->idHash},
        {"approx_last_used_at",
         session->lastUsedAt ? json::value(isoTime(*session->lastUsedAt)) : json::value(nullptr)},
        {"client_info", clientInfoPayload(session->clientInfo)},
        {"current", current != nullptr && current->idHash == session->idHash}});
  }
  return jsonResponse(200, sessions);
}

ApiResponse SessionRoutes::logout(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const auto* value = body.if_contains("session_id_hashes");
  // A missing member, a non-array, an empty array and an array of 101 or more hashes all end in
  // the same field error.
  if (value == nullptr || !value->is_array() || value->get_array().empty() ||
      value->get_array().size() > kMaxHashesPerLogout) {
    failField("session_id_hashes", "BASE_TYPE_ARRAY_LENGTH",
              "Must list from 1 to 100 session id hashes");
  }
  // The set drops duplicates, so listing one hash twice ends that session once; std::less<> lets
  // the set be searched with string views.
  std::set<std::string, std::less<>> hashes;
  for (const auto& item : value->get_array()) {
    if (!item.is_string()) failField("session_id_hashes", "BASE_TYPE_STRING", "Must hold strings");
    hashes.emplace(item.get_string());
  }
  // Only the caller's own sessions end; hashes of anybody else's are ignored.
  model_.closeSessions(call.user->id, hashes);
  // An empty 204 answer, sent even when none of the hashes matched a session.
  ApiResponse response;
  response.status = 204;
  return response;
}

}  // namespace nerix::instance
