/*
 * Implements re-verification ("sudo"): every check is tied to the session behind the authorization
 * header. smsSend stores a hashed six-digit code for that session and hands the code to the
 * outbox. requireSudo accepts either an unexpired sudo token, or fresh proof from a TOTP or backup
 * code, an SMS code or a password, after which it issues a new token. backupCodes calls
 * requireSudo before it reads or replaces codes and echoes any new token in the answer header. SMS
 * codes and sudo grants live only in this object's memory.
 */
#include "SudoRoutes.hpp"

#include "ApiExchange.hpp"
#include "AuthRoutes.hpp"
#include "Credentials.hpp"
#include "ErrorBody.hpp"
#include "RequestBody.hpp"
#include "Totp.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

// Number of codes made on each regeneration; the old set is replaced, not added to.
constexpr std::size_t kBackupCodeCount = 10;

[[noreturn]] void wrongProof(const std::string& field, std::string_view code,
                             const std::string& message) {
  failWith(400, "INVALID_FORM_BODY", message, {FieldError{field, std::string(code), message}});
}

std::string newBackupCode() {
  // Eight characters from the hex digits of fresh random bytes, shown as "xxxx-xxxx".
  const std::string hex = hashToken(newSessionToken());
  // For example, hex text starting "0a1b2c3d" gives the code "0a1b-2c3d".
  return hex.substr(0, 4) + "-" + hex.substr(4, 4);
}

}  // namespace

SudoRoutes::SudoRoutes(InstanceModel& model, Outbox& outbox) : model_(model), outbox_(outbox) {}

void SudoRoutes::addTo(std::vector<ApiRoute>& routes) {
  const auto add = [&](std::string_view method, std::string_view pattern,
                       ApiResponse (SudoRoutes::*handler)(const ApiCall&)) {
    routes.push_back(ApiRoute{method, pattern, true, handledBy(this, handler)});
  };
  add("GET", "/users/@me/sudo/mfa-methods", &SudoRoutes::mfaMethods);
  add("POST", "/users/@me/sudo/mfa/sms/send", &SudoRoutes::smsSend);
  add("POST", "/users/@me/sudo/webauthn/authentication-options", &SudoRoutes::webauthnOptions);
  add("POST", "/users/@me/mfa/backup-codes", &SudoRoutes::backupCodes);
}

// Throws 401 when the authorization header names no session, so every handler calling this may
// rely on a session; SMS codes and sudo tokens are keyed by its id hash.
const AuthSession& SudoRoutes::callerSession(const ApiCall& call) const {
  const AuthSession* session = model_.sessionForToken(call.request.header("authorization"));
  if (session == nullptr) failWith(401, "UNAUTHORIZED", "401: Unauthorized");
  return *session;
}

// totp always equals has_mfa, and webauthn is always false, which matches requireSudo rejecting
// the webauthn method outright.
ApiResponse SudoRoutes::mfaMethods(const ApiCall& call) {
  const User& user = *call.user;
  return jsonResponse(200, json::object{{"has_mfa", user.hasMfa()},
                                        {"totp", user.hasMfa()},
                                        {"sms", user.smsPhone.has_value()},
                                        {"webauthn", false}});
}

ApiResponse SudoRoutes::smsSend(const ApiCall& call) {
  const AuthSession& session = callerSession(call);
  if (!call.user->smsPhone) {
    failWith(400, "SMS_MFA_NOT_ENABLED", "SMS codes are not enabled for this account");
  }
  const std::string code = newDigitCode(6);
  // A new send overwrites the session's earlier code, so only the latest code works; only its hash
  // is kept here, while the plain code goes to the outbox.
  smsCodes_.insert_or_assign(session.idHash,
                             SmsCode{hashToken(code), model_.clock().now() + kSmsCodeLifetime});
  outbox_.send(Outbox::Mail{*call.user->smsPhone, "sms", "code", code, std::nullopt});
  return noContent();
}

ApiResponse SudoRoutes::webauthnOptions(const ApiCall&) {
  return jsonResponse(200, nerix::instance::webauthnOptions());
}

// The order of checks matters: a valid token returns before the body is read, so a client holding
// one need not resend proof, and mfa_method is tried before password when both are present.
std::optional<std::string> SudoRoutes::requireSudo(const ApiCall& call, const json::object& body) {
  const AuthSession& session = callerSession(call);
  const User& user = *call.user;
  const auto now = model_.clock().now();
  if (tokens_.valid(call.request.header(kSudoHeader), session, now)) return std::nullopt;

  const auto method = optionalString(body, "mfa_method");
  const auto password = optionalString(body, "password");
  if (method) {
    if (*method == "webauthn") {
      failWith(400, "UNKNOWN_WEBAUTHN_CREDENTIAL",
               "No security key is registered for this account");
    }
    if (*method != "totp" && *method != "sms") {
      failField("mfa_method", "INVALID_MFA_METHOD", "Must be totp, sms or webauthn");
    }
    if (!user.hasMfa()) {
      failWith(400, "TWO_FA_NOT_ENABLED", "Two-factor authentication is not enabled");
    }
    // A missing mfa_code becomes empty text, which the TOTP length check rejects.
    const std::string code = optionalString(body, "mfa_code").value_or("");
    bool accepted = false;
    if (*method == "totp") {
      const auto totp = Totp::fromBase32(*user.totpSecret);
      // The || means a good TOTP code never touches the backup codes; only on a TOTP miss is the
      // text tried as a backup code, which consumeBackupCode may spend.
      accepted = (totp && totp->accepts(code, now)) || model_.consumeBackupCode(user.id, code);
    } else {
      // The SMS code must belong to this same session and be unexpired; on success it is erased so
      // it works once, while a wrong attempt leaves it stored.
      const auto sent = smsCodes_.find(session.idHash);
      accepted = sent != smsCodes_.end() && now < sent->second.expiresAt &&
                 sameSecret(sent->second.hash, hashToken(code));
      if (accepted) smsCodes_.erase(sent);
    }
    if (!accepted) wrongProof("mfa_code", "INVALID_MFA_CODE", "Invalid two-factor code");
  } else if (password) {
    // With a second factor set, a password alone is refused, even a correct one.
    if (user.hasMfa()) {
      wrongProof("password", "MFA_REQUIRED", "This account verifies with its second factor");
    }
    if (!verifyPassword(*password, user.passwordHash)) {
      wrongProof("password", "INVALID_PASSWORD", "Invalid password");
    }
  } else {
    failWith(403, "SUDO_MODE_REQUIRED", "Verify your identity to continue");
  }
  // Reached only after a proof passed; the fresh token goes back to the caller for the answer's
  // header.
  return tokens_.issue(session, now);
}

ApiResponse SudoRoutes::backupCodes(const ApiCall& call) {
  const json::object body = optionalJsonBody(call.request);
  const auto sudoToken = requireSudo(call, body);
  bool regenerate = false;
  // A null regenerate counts as absent and leaves regenerate false; any other non-boolean is a
  // field error.
  if (const auto* value = body.if_contains("regenerate"); value != nullptr && !value->is_null()) {
    if (!value->is_bool()) failField("regenerate", "BASE_TYPE_BOOLEAN", "Must be a boolean");
    regenerate = value->get_bool();
  }
  // Accounts without a second factor have no backup codes.
  if (regenerate && call.user->hasMfa()) {
    std::vector<BackupCode> codes;
    for (std::size_t i = 0; i < kBackupCodeCount; ++i)
      codes.push_back(BackupCode{newBackupCode(), false});
    model_.replaceBackupCodes(call.user->id, std::move(codes));
  }
  json::array list;
  // Read after any replacement, so a regenerating answer lists the ten new codes, each unconsumed.
  for (const auto& code : model_.user(call.user->id)->backupCodes) {
    list.push_back(json::object{{"code", code.code}, {"consumed", code.consumed}});
  }
  ApiResponse response = jsonResponse(200, json::object{{"backup_codes", std::move(list)}});
  // The header is added only when this request issued a fresh token; a request that arrived with a
  // valid token gets none back.
  if (sudoToken) response.headers.emplace_back(std::string(kSudoHeader), *sudoToken);
  return response;
}

}  // namespace nerix::instance
