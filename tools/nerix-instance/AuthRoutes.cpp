/*
 * Serves the REST sign-in routes: a password login, its second-factor steps, passkey stubs and IP
 * authorization by e-mail. A login that passes the password check goes through passwordAccepted,
 * which either asks for IP authorization, asks for a second factor, or opens a session. The first
 * two cases leave a LoginTickets ticket that the later routes look up by text and purpose through
 * ticket(), which fails the request on a miss. Tickets are removed once a session is handed out or
 * too many wrong codes have been entered. IP authorization links the e-mailed token to the
 * ticket's hash, so that authorizeIp approves the ticket and ipAuthorizationPoll then hands out
 * the session token.
 */
#include "AuthRoutes.hpp"

#include <boost/json/object.hpp>
#include <cmath>

#include "ApiExchange.hpp"
#include "Credentials.hpp"
#include "ErrorBody.hpp"
#include "QueryString.hpp"
#include "RequestBody.hpp"
#include "Totp.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;
using Purpose = LoginTickets::Purpose;

ApiResponse sessionAnswer(const std::string& token, Snowflake userId) {
  return jsonResponse(200, json::object{{"token", token}, {"user_id", idText(userId)}});
}

// Codes are typed with spaces now and then ("123 456").
std::string withoutSpaces(std::string code) {
  std::erase(code, ' ');
  return code;
}

}  // namespace

// A fresh challenge on each call and an empty allowCredentials list; no route verifies a key
// answer.
json::object webauthnOptions() {
  return json::object{{"challenge", newSessionToken()},
                      {"timeout", 60000},
                      {"rpId", "127.0.0.1"},
                      {"allowCredentials", json::array{}},
                      {"userVerification", "preferred"}};
}

AuthRoutes::AuthRoutes(InstanceModel& model, Outbox& outbox, LinkTokens& links)
    : model_(model), outbox_(outbox), links_(links) {}

// None of these routes needs a session; the ticket in the body ties each later step to an earlier
// one.
void AuthRoutes::addTo(std::vector<ApiRoute>& routes) {
  const auto add = [&](std::string_view method, std::string_view pattern,
                       ApiResponse (AuthRoutes::*handler)(const ApiCall&)) {
    routes.push_back(ApiRoute{method, pattern, false, handledBy(this, handler)});
  };
  add("POST", "/auth/login", &AuthRoutes::login);
  add("POST", "/auth/login/mfa/totp", &AuthRoutes::mfaTotp);
  add("POST", "/auth/login/mfa/sms/send", &AuthRoutes::mfaSmsSend);
  add("POST", "/auth/login/mfa/sms", &AuthRoutes::mfaSms);
  add("POST", "/auth/login/mfa/webauthn/authentication-options", &AuthRoutes::mfaWebauthnOptions);
  add("POST", "/auth/login/mfa/webauthn", &AuthRoutes::mfaWebauthn);
  add("POST", "/auth/webauthn/authentication-options", &AuthRoutes::passkeyOptions);
  add("POST", "/auth/webauthn/authenticate", &AuthRoutes::passkeyAuthenticate);
  add("GET", "/auth/ip-authorization/poll", &AuthRoutes::ipAuthorizationPoll);
  add("POST", "/auth/ip-authorization/resend", &AuthRoutes::ipAuthorizationResend);
  add("POST", "/auth/authorize-ip", &AuthRoutes::authorizeIp);
}

ApiResponse AuthRoutes::login(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const std::string email = requiredString(body, "email");
  const std::string password = requiredString(body, "password");
  (void)optionalString(body, "invite_code");  // accepted; the instance has no invites yet
  const User* user = model_.userByEmail(email);
  // An unknown address and a wrong password give the same error on both fields, so the answer does
  // not reveal which of the two was wrong.
  if (user == nullptr || !verifyPassword(password, user->passwordHash)) {
    const std::string text = "Invalid email or password";
    failWith(400, "INVALID_FORM_BODY", "Invalid form body",
             {FieldError{"email", "INVALID_LOGIN", text},
              FieldError{"password", "INVALID_LOGIN", text}});
  }
  return passwordAccepted(*user, call.request, true);
}

ApiResponse AuthRoutes::passwordAccepted(const User& user, const ApiRequest& request,
                                         bool checkIp) {
  const auto now = model_.clock().now();
  LoginTickets::Ticket ticket;
  ticket.userId = user.id;
  ticket.clientInfo = clientInfoOf(request);
  // IP authorization comes before the second factor; after the mail is approved, authorizeIp opens
  // the session without asking for a code.
  if (checkIp && user.ipAuthorizationRequired) {
    ticket.purpose = Purpose::IpAuthorization;
    ticket.lastMailAt = now;
    const std::string text = tickets_.issue(ticket, now);
    mailIpAuthorization(user, text, ticket);
    json::object body{{"code", "IP_AUTHORIZATION_REQUIRED"},
                      {"message", "This sign-in comes from a new place; check your e-mail"},
                      {"ticket", text},
                      {"email", user.email},
                      {"resend_available_in", kResendCooldown.count()}};
    return jsonResponse(403, body);
  }
  if (user.hasMfa()) {
    ticket.purpose = Purpose::Mfa;
    const std::string text = tickets_.issue(ticket, now);
    // totp is always offered, because backup codes are checked on that route as well.
    return jsonResponse(200, json::object{{"mfa", true},
                                          {"ticket", text},
                                          {"sms", user.smsPhone.has_value()},
                                          {"totp", true},
                                          {"webauthn", false}});
  }
  return sessionAnswer(model_.openSession(user.id, ticket.clientInfo), user.id);
}

// Expired and unknown tickets give different errors. Neither case returns: failField ends the
// request.
LoginTickets::Ticket& AuthRoutes::ticket(std::string_view text, Purpose purpose) {
  LoginTickets::Miss miss = LoginTickets::Miss::Unknown;
  LoginTickets::Ticket* found = tickets_.find(text, purpose, model_.clock().now(), miss);
  if (found != nullptr) return *found;
  if (miss == LoginTickets::Miss::Expired) {
    failField("ticket", "TICKET_EXPIRED", "This sign-in has expired; sign in again");
  }
  failField("ticket", "TICKET_INVALID", "Unknown sign-in ticket; sign in again");
}

ApiResponse AuthRoutes::completeMfa(std::string_view ticketText,
                                    const LoginTickets::Ticket& ticket) {
  // The user id and token are taken before remove, because `ticket` refers to storage inside
  // tickets_.
  const Snowflake userId = ticket.userId;
  const std::string token = model_.openSession(userId, ticket.clientInfo);
  tickets_.remove(ticketText);  // `ticket` is gone from here on
  return sessionAnswer(token, userId);
}

void AuthRoutes::wrongCode(std::string_view ticketText, LoginTickets::Ticket& ticket) {
  // A ticket does not survive guessing: after too many wrong codes the sign-in starts over.
  if (++ticket.failures >= kMaxCodeFailures) tickets_.remove(ticketText);
  failField("code", "INVALID_MFA_CODE", "Invalid two-factor code");
}

ApiResponse AuthRoutes::mfaTotp(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const std::string code = withoutSpaces(requiredString(body, "code"));
  const std::string text = requiredString(body, "ticket");
  LoginTickets::Ticket& found = ticket(text, Purpose::Mfa);
  const User* user = model_.user(found.userId);
  const auto totp =
      user != nullptr && user->totpSecret ? Totp::fromBase32(*user->totpSecret) : std::nullopt;
  // Either a current authenticator code or an unused backup code passes; consumeBackupCode uses up
  // the backup code it matches.
  const bool accepted = (totp && totp->accepts(code, model_.clock().now())) ||
                        (user != nullptr && model_.consumeBackupCode(user->id, code));
  if (!accepted) wrongCode(text, found);
  return completeMfa(text, found);
}

ApiResponse AuthRoutes::mfaSmsSend(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const std::string text = requiredString(body, "ticket");
  LoginTickets::Ticket& found = ticket(text, Purpose::Mfa);
  const User* user = model_.user(found.userId);
  if (user == nullptr || !user->smsPhone) {
    failWith(400, "SMS_MFA_NOT_ENABLED", "SMS codes are not enabled for this account");
  }
  // A new code replaces the stored hash, so only the most recently sent code works; the mail
  // carries the ticket text as well.
  const std::string code = newDigitCode(6);
  found.smsCodeHash = hashToken(code);
  outbox_.send(Outbox::Mail{*user->smsPhone, "sms", "code", code, text});
  return noContent();
}

ApiResponse AuthRoutes::mfaSms(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const std::string code = withoutSpaces(requiredString(body, "code"));
  const std::string text = requiredString(body, "ticket");
  LoginTickets::Ticket& found = ticket(text, Purpose::Mfa);
  // A code cannot pass before mfaSmsSend has stored a hash for this ticket.
  if (!found.smsCodeHash || !sameSecret(*found.smsCodeHash, hashToken(code))) {
    wrongCode(text, found);
  }
  return completeMfa(text, found);
}

ApiResponse AuthRoutes::mfaWebauthnOptions(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  (void)ticket(requiredString(body, "ticket"), Purpose::Mfa);
  return jsonResponse(200, webauthnOptions());
}

ApiResponse AuthRoutes::mfaWebauthn(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  (void)ticket(requiredString(body, "ticket"), Purpose::Mfa);
  // No seeded account has a security key, so no answer can be verified.
  failWith(400, "UNKNOWN_WEBAUTHN_CREDENTIAL", "No security key is registered for this account");
}

ApiResponse AuthRoutes::passkeyOptions(const ApiCall&) {
  return jsonResponse(200, webauthnOptions());
}

ApiResponse AuthRoutes::passkeyAuthenticate(const ApiCall& call) {
  (void)optionalJsonBody(call.request);
  failWith(400, "PASSKEY_AUTHENTICATION_FAILED", "No passkey is registered on this instance");
}

void AuthRoutes::mailIpAuthorization(const User& user, const std::string& ticketText,
                                     const LoginTickets::Ticket& ticket) {
  LinkTokens::Link link;
  link.kind = LinkTokens::Kind::IpAuthorization;
  link.userId = user.id;
  // The link expires with the ticket and finds it again through the ticket's hash, not its text.
  link.expiresAt = ticket.expiresAt;
  link.ticketHash = hashToken(ticketText);
  outbox_.send(
      Outbox::Mail{user.email, "ip_authorization", "token", links_.issue(link), ticketText});
}

ApiResponse AuthRoutes::ipAuthorizationPoll(const ApiCall& call) {
  const auto params = parseQuery(call.request.query());
  std::string text;
  if (params) {
    if (const auto found = params->find("ticket"); found != params->end()) text = found->second;
  }
  // A missing query, a missing parameter and an empty value all give the same required-field
  // error.
  if (text.empty()) failField("ticket", "BASE_TYPE_REQUIRED", "This field is required");
  LoginTickets::Ticket& pending = ticket(text, Purpose::IpAuthorization);
  // Until the mailed link is approved, each poll answers completed false and leaves the ticket in
  // place.
  if (!pending.approvedToken) return jsonResponse(200, json::object{{"completed", false}});
  // The token is handed out once; the ticket is done.
  const std::string token = *pending.approvedToken;
  const Snowflake userId = pending.userId;
  tickets_.remove(text);
  return jsonResponse(
      200, json::object{{"completed", true}, {"token", token}, {"user_id", idText(userId)}});
}

ApiResponse AuthRoutes::ipAuthorizationResend(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const std::string text = requiredString(body, "ticket");
  LoginTickets::Ticket& pending = ticket(text, Purpose::IpAuthorization);
  const auto now = model_.clock().now();
  // Example: last mail at 10 s, cooldown 30 s, now 25.5 s gives a wait of 4.5 s; a wait of zero or
  // less sends the mail again.
  const auto wait = pending.lastMailAt + kResendCooldown - now;
  if (wait > InstanceClock::TimePoint::duration::zero()) {
    const double seconds = std::ceil(std::chrono::duration<double>(wait).count() * 1000.0) / 1000.0;
    return rateLimitResponse(seconds, "Wait before asking for another e-mail",
                             "IP_AUTHORIZATION_RESEND_COOLDOWN");
  }
  const User* user = model_.user(pending.userId);
  if (user == nullptr) failWith(400, "UNKNOWN_USER", "Unknown user");
  pending.lastMailAt = now;
  mailIpAuthorization(*user, text, pending);
  return noContent();
}

ApiResponse AuthRoutes::authorizeIp(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const std::string token = requiredString(body, "token");
  const auto now = model_.clock().now();
  const auto link = links_.take(token, LinkTokens::Kind::IpAuthorization, now);
  LoginTickets::Ticket* pending = link ? tickets_.findByHash(link->ticketHash) : nullptr;
  // A ticket that was already approved is refused, so a second click cannot open a second session;
  // the session opened here is delivered by the next poll.
  if (pending == nullptr || pending->expiresAt <= now || pending->approvedToken) {
    failField("token", "INVALID_TOKEN", "This link is invalid or has expired");
  }
  pending->approvedToken = model_.openSession(pending->userId, pending->clientInfo);
  return noContent();
}

}  // namespace nerix::instance
