/*
 * Serves the account REST routes that work without signing in first: registration, username
 * suggestions, and the one-use e-mailed links for a password reset, address verification and
 * reverting an e-mail change. Each handler parses the JSON body, reports problems through failWith
 * or failField, which end the request, and reads or changes users through InstanceModel. Mails go
 * into the Outbox carrying a LinkTokens token, and later handlers redeem that token with take. A
 * successful reset hands the sign-in to AuthRoutes::passwordAccepted, so the second factor still
 * applies. Per-user times of the last verification mail live in lastVerificationMail_, which
 * limits resends.
 */
#include "AccountRoutes.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>

#include "ApiExchange.hpp"
#include "Credentials.hpp"
#include "ErrorBody.hpp"
#include "RequestBody.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

// Usernames longer than this are rejected, and usernameFrom trims its output to five fewer
// characters.
constexpr std::size_t kMaxUsernameLength = 32;
constexpr std::size_t kMaxGlobalNameLength = 32;
constexpr std::size_t kMaxPasswordLength = 256;

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

// "YYYY-MM-DD" naming a real calendar day, or nothing.
std::optional<Date> parseDate(std::string_view text) {
  // The length and dash checks fix the digit positions, so the three fields can be read at offsets
  // 0, 5 and 8.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // Returns -1 unless every character in the range parses; for "20x4", from_chars stops at 'x', so
  // -1 results, and the range check below rejects it.
  const auto number = [&](std::size_t at, std::size_t length) {
    int value = -1;
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, first + length, value);
    return error == std::errc{} && end == first + length ? value : -1;
  };
  const Date date{number(0, 4), number(5, 2), number(8, 2)};
  if (date.year < 1900 || date.month < 1 || date.month > 12 || date.day < 1) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
  const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  // For "2023-02-29", February has 28 days, so day 29 is rejected; for "2024-02-29" it has 29 and
  // the date passes.
  const int days = kDays[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
  if (date.day > days) return std::nullopt;
  return date;
}

// Today's date in UTC, taken from the instance clock so that a test clock moves it too.
Date today(InstanceClock::TimePoint now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return Date{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

// Full years elapsed: born 2010-06-15, on 2023-06-14 the birthday has not come yet, so 13 - 1 =
// 12; on 2023-06-15 the result is 13.
int ageOn(const Date& birth, const Date& day) {
  const bool hadBirthday =
      day.month > birth.month || (day.month == birth.month && day.day >= birth.day);
  return day.year - birth.year - (hadBirthday ? 0 : 1);
}

bool looksLikeEmail(std::string_view email) {
  const auto at = email.find('@');
  return at != std::string_view::npos && at > 0 && email.find('.', at) != std::string_view::npos &&
         email.back() != '.' && email.size() <= 254 &&
         email.find_first_of(" \t\r\n") == std::string_view::npos;
}

// Checks against exactly the alphabet usernameFrom produces, at 2 to 32 characters.
bool validUsername(std::string_view name) {
  if (name.size() < 2 || name.size() > kMaxUsernameLength) return false;
  for (const char c : name) {
    if (!(std::islower(static_cast<unsigned char>(c)) ||
          std::isdigit(static_cast<unsigned char>(c)) || c == '_' || c == '.')) {
      return false;
    }
  }
  return true;
}

// A username drawn from free text: lower-case letters, digits, '_' and '.', nothing else.
std::string usernameFrom(std::string_view text) {
  std::string name;
  // ASCII letters and digits are kept in lower case; each run of '_', '.', ' ' or '-' becomes a
  // single '_', and separators before the first kept character are dropped. For example, "Jane
  // Doe-Smith" gives "jane_doe_smith"; other characters vanish.
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) && u < 0x80) {
      name.push_back(static_cast<char>(std::tolower(u)));
    } else if ((c == '_' || c == '.' || c == ' ' || c == '-') && !name.empty() &&
               name.back() != '_') {
      name.push_back('_');
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  // Capped at 27 so that freeUsernames can append "_" and up to four digits and still stay within
  // 32.
  if (name.size() > kMaxUsernameLength - 5) name.resize(kMaxUsernameLength - 5);
  // Text with fewer than two usable characters, such as "!!" or "A", falls back to "user".
  return name.size() < 2 ? "user" : name;
}

}  // namespace

// Holds references only; the model, outbox, link tokens and auth routes must outlive this object.
AccountRoutes::AccountRoutes(InstanceModel& model, Outbox& outbox, LinkTokens& links,
                             AuthRoutes& auth)
    : model_(model), outbox_(outbox), links_(links), auth_(auth) {}

// Of these routes, only the verification resend needs a session, since it acts on the caller.
void AccountRoutes::addTo(std::vector<ApiRoute>& routes) {
  const auto add = [&](std::string_view method, std::string_view pattern, bool needsSession,
                       ApiResponse (AccountRoutes::*handler)(const ApiCall&)) {
    routes.push_back(ApiRoute{method, pattern, needsSession, handledBy(this, handler)});
  };
  add("POST", "/auth/register", false, &AccountRoutes::registerAccount);
  add("POST", "/auth/username-suggestions", false, &AccountRoutes::usernameSuggestions);
  add("POST", "/auth/forgot", false, &AccountRoutes::forgotPassword);
  add("POST", "/auth/reset", false, &AccountRoutes::resetPassword);
  add("POST", "/auth/verify", false, &AccountRoutes::verifyEmail);
  add("POST", "/auth/verify/resend", true, &AccountRoutes::resendVerification);
  add("POST", "/auth/email-revert", false, &AccountRoutes::emailRevert);
}

// The plain base comes first when it is free; then up to 50 numbered tries follow, the first 20
// with 2 digits and the rest with 4. The result can hold fewer than `count` names, or none at all.
std::vector<std::string> AccountRoutes::freeUsernames(std::string_view seed,
                                                      std::size_t count) const {
  const std::string base = usernameFrom(seed);
  std::vector<std::string> names;
  if (model_.userByUsername(base) == nullptr) names.push_back(base);
  // Then the base with a short random number, skipping any that are taken.
  for (int tries = 0; names.size() < count && tries < 50; ++tries) {
    std::string candidate = base + "_" + newDigitCode(tries < 20 ? 2 : 4);
    // Also checks the list itself, since a repeated random number would otherwise be offered
    // twice.
    if (model_.userByUsername(candidate) == nullptr &&
        std::find(names.begin(), names.end(), candidate) == names.end()) {
      names.push_back(std::move(candidate));
    }
  }
  return names;
}

ApiResponse AccountRoutes::registerAccount(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const auto globalName = optionalString(body, "global_name");
  const auto username = optionalString(body, "username");
  const auto email = optionalString(body, "email");
  const auto password = optionalString(body, "password");
  const auto dateOfBirth = optionalString(body, "date_of_birth");
  (void)optionalString(body, "invite_code");  // accepted; the instance has no invites yet
  // Consent counts only as a JSON boolean true; a string "true" or a missing field both give
  // CONSENT_REQUIRED.
  const auto* consent = body.if_contains("consent");

  // Every problem is reported at once, as a form shows them.
  std::vector<FieldError> errors;
  const auto fieldError = [&](std::string path, std::string code, std::string message) {
    errors.push_back(FieldError{std::move(path), std::move(code), std::move(message)});
  };
  // Validation only gathers errors into the list; nothing is created until all fields are checked.
  if (consent == nullptr || !consent->is_bool() || !consent->get_bool()) {
    fieldError("consent", "CONSENT_REQUIRED", "You must agree to the terms to register");
  }
  if (!dateOfBirth) {
    fieldError("date_of_birth", "BASE_TYPE_REQUIRED", "This field is required");
  } else if (const auto birth = parseDate(*dateOfBirth); !birth) {
    fieldError("date_of_birth", "DATE_OF_BIRTH_INVALID", "Must be a date as YYYY-MM-DD");
  } else if (ageOn(*birth, today(model_.clock().now())) < kMinAge) {
    fieldError("date_of_birth", "DATE_OF_BIRTH_UNDERAGE", "You must be at least 13 years old");
  }
  if (globalName && (globalName->empty() || globalName->size() > kMaxGlobalNameLength)) {
    fieldError("global_name", "BASE_TYPE_BAD_LENGTH", "Must be between 1 and 32 in length");
  }
  // Without an e-mail address the account is unclaimed: it has a display name and nothing to
  // sign in with until it is claimed.
  const bool claimed = email.has_value() || password.has_value() || username.has_value();
  // Asking for any one of e-mail, password or username makes the account claimed, so all three
  // claimed-account checks below apply; a request with a username alone still fails on its missing
  // e-mail and password.
  if (!claimed && !globalName) {
    fieldError("global_name", "BASE_TYPE_REQUIRED", "This field is required");
  }
  if (claimed) {
    if (!email) {
      fieldError("email", "BASE_TYPE_REQUIRED", "This field is required");
    } else if (!looksLikeEmail(*email)) {
      fieldError("email", "EMAIL_TYPE_INVALID_EMAIL", "Not a well-formed e-mail address");
    } else if (model_.userByEmail(*email) != nullptr) {
      fieldError("email", "EMAIL_ALREADY_REGISTERED", "This e-mail address is already registered");
    }
    if (!password) {
      fieldError("password", "BASE_TYPE_REQUIRED", "This field is required");
    } else if (password->size() < kMinPasswordLength || password->size() > kMaxPasswordLength) {
      fieldError("password", "PASSWORD_LENGTH", "Must be at least 8 characters long");
    }
  }
  if (username) {
    if (!validUsername(*username)) {
      fieldError("username", "USERNAME_INVALID_CHARACTERS",
                 "2 to 32 lower-case letters, digits, '_' or '.'");
    } else if (model_.userByUsername(*username) != nullptr) {
      fieldError("username", "USERNAME_ALREADY_TAKEN", "This username is taken");
    }
  }
  // All gathered field errors are sent in a single 400 answer, and the handler stops here.
  if (!errors.empty()) failWith(400, "INVALID_FORM_BODY", "Invalid form body", errors);

  // An empty username cannot reach this line, because validUsername rejects anything under two
  // characters; an empty name here means none was sent.
  std::string name = username.value_or("");
  if (name.empty()) {
    const auto free = freeUsernames(globalName ? *globalName : email.value_or("user"), 1);
    if (free.empty()) failField("username", "USERNAME_NOT_AVAILABLE", "Choose a username");
    name = free.front();
  }
  User user;
  user.globalName = globalName;
  user.username = std::move(name);
  user.discriminator = "0000";
  user.dateOfBirth = dateOfBirth;
  // An unclaimed account is stored without e-mail or password hash.
  if (claimed) {
    user.email = *email;
    user.passwordHash = makePasswordHash(*password);
    user.verified = false;
  }
  const User& created = model_.registerUser(std::move(user));
  // Only a claimed account gets a verification mail; recording it also starts the resend cooldown.
  if (created.claimed()) mailVerification(created);
  // Registration signs in at once with a new session, for unclaimed accounts as well.
  const std::string token = model_.openSession(created.id, clientInfoOf(call.request));
  return jsonResponse(200, json::object{{"token", token}, {"user_id", idText(created.id)}});
}

ApiResponse AccountRoutes::usernameSuggestions(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const std::string globalName = requiredString(body, "global_name");
  json::array suggestions;
  // Up to five names, all of them free when the list was built.
  for (auto& name : freeUsernames(globalName, 5)) suggestions.emplace_back(std::move(name));
  return jsonResponse(200, json::object{{"suggestions", std::move(suggestions)}});
}

// Records when the mail was sent, so that resendVerification can refuse a new one within
// kResendCooldown.
void AccountRoutes::mailVerification(const User& user) {
  const auto now = model_.clock().now();
  LinkTokens::Link link;
  link.kind = LinkTokens::Kind::VerifyEmail;
  link.userId = user.id;
  link.expiresAt = now + LinkTokens::kLifetime;
  outbox_.send(Outbox::Mail{user.email, "verify_email", "token", links_.issue(link), std::nullopt});
  lastVerificationMail_.insert_or_assign(user.id, now);
}

ApiResponse AccountRoutes::forgotPassword(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const std::string email = requiredString(body, "email");
  // The answer is the same whether or not the address is known, so it reveals nothing.
  if (const User* user = model_.userByEmail(email)) {
    LinkTokens::Link link;
    link.kind = LinkTokens::Kind::PasswordReset;
    link.userId = user->id;
    link.expiresAt = model_.clock().now() + LinkTokens::kLifetime;
    outbox_.send(
        Outbox::Mail{user->email, "password_reset", "token", links_.issue(link), std::nullopt});
  }
  return noContent();
}

ApiResponse AccountRoutes::resetPassword(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const std::string token = requiredString(body, "token");
  const std::string password = requiredString(body, "password");
  // Checked before the link is used up, so a too-short password can be corrected.
  if (password.size() < kMinPasswordLength || password.size() > kMaxPasswordLength) {
    failField("password", "PASSWORD_LENGTH", "Must be at least 8 characters long");
  }
  // take redeems the link only for this kind and only before it expires; a token issued for
  // another purpose finds nothing.
  const auto link = links_.take(token, LinkTokens::Kind::PasswordReset, model_.clock().now());
  // The link may name a user who no longer exists, and that also counts as an invalid link.
  const User* user = link ? model_.user(link->userId) : nullptr;
  if (user == nullptr) failField("token", "INVALID_TOKEN", "This link is invalid or has expired");
  model_.setPasswordHash(user->id, makePasswordHash(password));
  // The new password signs in at once, through the second factor when the account has one.
  return auth_.passwordAccepted(*user, call.request, false);
}

ApiResponse AccountRoutes::verifyEmail(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const std::string token = requiredString(body, "token");
  // The link is taken before the user is checked, so a token whose user is gone is used up too.
  const auto link = links_.take(token, LinkTokens::Kind::VerifyEmail, model_.clock().now());
  if (!link || model_.user(link->userId) == nullptr) {
    failField("token", "INVALID_TOKEN", "This link is invalid or has expired");
  }
  model_.setVerified(link->userId, true);
  return noContent();
}

ApiResponse AccountRoutes::resendVerification(const ApiCall& call) {
  const auto now = model_.clock().now();
  // Example: last mail at t, now t + 12.3456 s; the wait is 17.6544 s, which is rounded up to
  // whole milliseconds as 17.655.
  if (const auto last = lastVerificationMail_.find(call.user->id);
      last != lastVerificationMail_.end() && now < last->second + kResendCooldown) {
    const double wait = std::chrono::duration<double>(last->second + kResendCooldown - now).count();
    return rateLimitResponse(std::ceil(wait * 1000.0) / 1000.0,
                             "Wait before asking for another e-mail");
  }
  // An address already verified needs no e-mail; the answer is the same.
  if (!call.user->verified && call.user->claimed()) {
    mailVerification(*call.user);
  } else {
    lastVerificationMail_.insert_or_assign(call.user->id, now);
  }
  return noContent();
}

bool AccountRoutes::mailEmailRevert(std::string_view email) {
  const User* user = model_.userByEmail(email);
  if (user == nullptr) return false;
  LinkTokens::Link link;
  link.kind = LinkTokens::Kind::EmailRevert;
  link.userId = user->id;
  link.expiresAt = model_.clock().now() + LinkTokens::kLifetime;
  // The link carries the address the account has at this moment; emailRevert restores that
  // address.
  link.email = user->email;
  outbox_.send(
      Outbox::Mail{user->email, "email_revert", "token", links_.issue(link), std::nullopt});
  return true;
}

ApiResponse AccountRoutes::emailRevert(const ApiCall& call) {
  const json::object body = jsonBody(call.request);
  const std::string token = requiredString(body, "token");
  const std::string password = requiredString(body, "password");
  // The password is checked before take, so a too-short one does not spend the link.
  if (password.size() < kMinPasswordLength || password.size() > kMaxPasswordLength) {
    failField("password", "PASSWORD_LENGTH", "Must be at least 8 characters long");
  }
  const auto link = links_.take(token, LinkTokens::Kind::EmailRevert, model_.clock().now());
  const User* user = link ? model_.user(link->userId) : nullptr;
  if (user == nullptr) failField("token", "INVALID_TOKEN", "This link is invalid or has expired");
  // Whoever changed the address may hold a session: every session ends with the revert.
  std::set<std::string, std::less<>> all;
  for (const AuthSession* session : model_.sessionsOf(user->id)) all.insert(session->idHash);
  model_.closeSessions(user->id, all);
  // The new session opens only after the old ones are closed, so it is the one that survives. The
  // address from the link is also marked verified, since the link arrived there.
  model_.setEmail(user->id, link->email);
  model_.setVerified(user->id, true);
  model_.setPasswordHash(user->id, makePasswordHash(password));
  const std::string session = model_.openSession(user->id, clientInfoOf(call.request));
  return jsonResponse(200, json::object{{"token", session}, {"user_id", idText(user->id)}});
}

}  // namespace nerix::instance
