/*
 * Hands a browser session over to a desktop client through a short code: initiate makes the code,
 * complete attaches the browser's token to it, and status lets the client poll until it reads the
 * token once. Entries live in handoffs_ keyed by the hash of the code, so the code itself is kept
 * only by the two parties. A code expires kCodeLifetime after initiate and is swept away
 * kKeepFinished after that; the single sign-on routes always answer 400.
 */
#include "HandoffRoutes.hpp"

#include <openssl/rand.h>

#include <boost/json/object.hpp>
#include <stdexcept>

#include "Credentials.hpp"
#include "ErrorBody.hpp"
#include "RequestBody.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

// Finished and expired hand-offs answer "expired" for this long, then are forgotten.
constexpr auto kKeepFinished = std::chrono::hours(1);

// Draws one random byte per step and keeps it only below 252, so each of the 36 characters gets 7
// of the 252 accepted values; e.g. 251 % 36 = 35 gives '9', while 252 to 255 are thrown away and
// redrawn.
std::string newHandoffCode() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string code;
  while (code.size() < HandoffRoutes::kCodeLength) {
    unsigned char byte = 0;
    if (RAND_bytes(&byte, 1) != 1) throw std::runtime_error("no randomness for a hand-off code");
    // 252 is the largest multiple of 36 below 256: every character is equally likely.
    if (byte < 252) code.push_back(kAlphabet[byte % kAlphabet.size()]);
  }
  return code;
}

}  // namespace

HandoffRoutes::HandoffRoutes(InstanceModel& model) : model_(model) {}

void HandoffRoutes::addTo(std::vector<ApiRoute>& routes) {
  const auto add = [&](std::string_view method, std::string_view pattern,
                       ApiResponse (HandoffRoutes::*handler)(const ApiCall&)) {
    routes.push_back(ApiRoute{method, pattern, false, handledBy(this, handler)});
  };
  add("POST", "/auth/handoff/initiate", &HandoffRoutes::initiate);
  add("POST", "/auth/handoff/complete", &HandoffRoutes::complete);
  // The * segment is the code, which status reads as call.params.at(0).
  add("GET", "/auth/handoff/*/status", &HandoffRoutes::status);
  add("POST", "/auth/sso/start", &HandoffRoutes::ssoNotConfigured);
  add("POST", "/auth/sso/complete", &HandoffRoutes::ssoNotConfigured);
}

ApiResponse HandoffRoutes::initiate(const ApiCall&) {
  const auto now = model_.clock().now();
  // Each initiate sweeps out entries more than kKeepFinished past their expiry; complete and
  // status never erase entries.
  std::erase_if(handoffs_,
                [&](const auto& entry) { return entry.second.expiresAt + kKeepFinished < now; });
  std::string code = newHandoffCode();
  while (handoffs_.contains(hashToken(code))) code = newHandoffCode();
  handoffs_.insert_or_assign(hashToken(code), Handoff{now + kCodeLifetime, std::nullopt, 0, false});
  return jsonResponse(200, json::object{{"code", code}});
}

ApiResponse HandoffRoutes::complete(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const std::string code = requiredString(body, "code");
  const std::string token = requiredString(body, "token");
  const std::string userId = requiredString(body, "user_id");
  const auto found = handoffs_.find(hashToken(code));
  if (found == handoffs_.end()) failWith(400, "INVALID_HANDOFF_CODE", "Unknown hand-off code");
  Handoff& handoff = found->second;
  // A code takes a token only once: an expired, already completed or already collected code is
  // refused.
  if (handoff.expiresAt <= model_.clock().now() || handoff.token || handoff.collected) {
    failWith(400, "HANDOFF_CODE_EXPIRED", "This hand-off code has expired or was used");
  }
  // Only a live session of the named user can be handed over.
  const AuthSession* session = model_.sessionForToken(token);
  if (session == nullptr || idText(session->userId) != userId) {
    failField("token", "INVALID_TOKEN", "Not a valid session of that user");
  }
  handoff.token = token;
  handoff.userId = session->userId;
  return ApiResponse{204, {}, "application/json", {}};
}

ApiResponse HandoffRoutes::status(const ApiCall& call) {
  // An unknown code gets 404 here, while complete answers 400 for it.
  const auto found = handoffs_.find(hashToken(call.params.at(0)));
  if (found == handoffs_.end()) failWith(404, "INVALID_HANDOFF_CODE", "Unknown hand-off code");
  Handoff& handoff = found->second;
  // Expiry and an earlier read both answer expired, and any token still held is dropped so it
  // cannot be read later.
  if (handoff.collected || handoff.expiresAt <= model_.clock().now()) {
    handoff.token.reset();
    return jsonResponse(200, json::object{{"status", "expired"}});
  }
  if (!handoff.token) return jsonResponse(200, json::object{{"status", "pending"}});
  // The token is read once; the copy held here goes.
  json::object answer{
      {"status", "completed"}, {"token", *handoff.token}, {"user_id", idText(handoff.userId)}};
  handoff.token.reset();
  handoff.collected = true;
  return jsonResponse(200, answer);
}

ApiResponse HandoffRoutes::ssoNotConfigured(const ApiCall&) {
  failWith(400, "INVALID_REQUEST", "SSO is not configured on this instance");
}

}  // namespace nerix::instance
