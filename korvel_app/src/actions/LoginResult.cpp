/*
 * Turns the service's sign-in JSON into `LoginResult` values. `fromAnswer` chooses a second factor
 * when "mfa" is true and otherwise requires a token. `ipAuthorizationRequired` reads an error body
 * leniently and falls back to defaults. The helpers treat a field of the wrong type as if it were
 * absent.
 */
#include "actions/LoginResult.hpp"

#include <cmath>

#include "lib/NerixError.hpp"

namespace nerix {
namespace {

const boost::json::object& objectOf(const boost::json::value& answer) {
  const auto* object = answer.if_object();
  // A non-object answer gets the same error as a missing token.
  if (!object) throw NerixError("Error", "Malformed sign-in answer");
  return *object;
}

std::string stringOr(const boost::json::object& object, std::string_view key,
                     std::string fallback = {}) {
  const auto* value = object.if_contains(key);
  // A value that is present but not a string, such as 42, yields the fallback, which defaults to
  // empty.
  return value && value->is_string() ? std::string(value->get_string()) : std::move(fallback);
}

bool flag(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  // Only a JSON `true` counts; the string "true" and the number 1 give false.
  return value && value->is_bool() && value->get_bool();
}

}  // namespace

LoginResult LoginResult::success(std::string token, std::string userId) {
  LoginResult result;
  result.kind = Kind::Success;
  result.token = std::move(token);
  result.userId = std::move(userId);
  return result;
}

LoginResult LoginResult::fromTokenAnswer(const boost::json::value& answer) {
  const auto& object = objectOf(answer);
  auto token = stringOr(object, "token");
  // The user id may be missing: a token alone still starts the session.
  auto userId = stringOr(object, "user_id");
  // The user id may be empty, but the token may not.
  if (token.empty()) throw NerixError("Error", "Malformed sign-in answer");
  return success(std::move(token), std::move(userId));
}

LoginResult LoginResult::fromAnswer(const boost::json::value& answer) {
  const auto& object = objectOf(answer);
  if (flag(object, "mfa")) {
    LoginResult result;
    result.kind = Kind::Mfa;
    result.ticket = stringOr(object, "ticket");
    // An MFA answer without a ticket cannot continue, so it is rejected like a missing token.
    if (result.ticket.empty()) throw NerixError("Error", "Malformed sign-in answer");
    result.methods =
        MfaMethods{flag(object, "sms"), flag(object, "totp"), flag(object, "webauthn")};
    return result;
  }
  return fromTokenAnswer(answer);
}

LoginResult LoginResult::ipAuthorizationRequired(const boost::json::value& errorBody) {
  // A body that is not an object is read as empty: ticket and email stay empty and the delay keeps
  // its default of 30.
  static const boost::json::object empty;
  const auto* object = errorBody.if_object();
  const auto& body = object ? *object : empty;
  LoginResult result;
  result.kind = Kind::IpAuthorizationRequired;
  result.ticket = stringOr(body, "ticket");
  result.email = stringOr(body, "email");
  if (const auto* delay = body.if_contains("resend_available_in");
      delay && delay->is_number() && std::isfinite(delay->to_number<double>())) {
    // `isfinite` has already rejected NaN and infinity. The value is rounded to the nearest second
    // and clamped at zero, so 2.5 gives 3 and -4 gives 0.
    result.resendAvailableIn = std::max<std::int64_t>(0, std::llround(delay->to_number<double>()));
  }
  return result;
}

}  // namespace nerix
