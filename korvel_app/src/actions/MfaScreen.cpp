/*
 * Models the second-factor login step over the ticket and methods held by the authentication
 * store. The user picks a method, then enters a code or uses a security key, and the login flow's
 * actions carry it out. Success hands the token to completeLogin and leaves the login page; a
 * failure is logged and turned into a readable message. Every change is announced through the
 * change notifier, and a submitting flag keeps a second request from starting while one runs.
 */
#include "actions/MfaScreen.hpp"

#include <algorithm>
#include <cctype>

#include "lib/HttpResponseError.hpp"
#include "lib/NerixError.hpp"

namespace nerix {
namespace {

namespace asio = boost::asio;

// The service's message for a failed step: a field error on the code first, then the body's
// message.
std::string stepFailureMessage(const std::exception_ptr& error) {
  // Rethrows to tell error kinds apart. For a service answer, the first entry of an errors array
  // with a string message wins, e.g. {"errors":[{"message":"Invalid code"}]} gives "Invalid code";
  // without one, the body's message, else the exception's own text.
  try {
    std::rethrow_exception(error);
  } catch (const HttpResponseError& e) {
    const auto* body = e.body().if_object();
    const auto* errors = body ? body->if_contains("errors") : nullptr;
    if (errors && errors->is_array()) {
      for (const auto& entry : errors->get_array()) {
        const auto* item = entry.if_object();
        const auto* text = item ? item->if_contains("message") : nullptr;
        if (text && text->is_string()) return std::string(text->get_string());
      }
    }
    return e.bodyMessage().value_or(e.what());
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace

std::string_view MfaScreen::label(Method method) {
  switch (method) {
    case Method::Totp:
      return "Authenticator App";
    case Method::Sms:
      return "SMS Code";
    case Method::Webauthn:
      return "Security Key / Passkey";
  }
  // Reached only for a value outside the three enumerators; falls back to the first label.
  return "Authenticator App";
}

MfaScreen::MfaScreen(LoginFlow& flow, PlatformAuthenticator& authenticator,
                     std::optional<std::string> inviteCode, std::optional<std::string> redirectTo,
                     Logger logger)
    : flow_(flow),
      authenticator_(authenticator),
      inviteCode_(std::move(inviteCode)),
      redirectTo_(std::move(redirectTo)),
      logger_(std::move(logger)) {
  // Preselects the authenticator, then SMS; a security key is never preselected, so with only it
  // available no method is chosen.
  const auto& methods = flow_.authentication().mfaMethods();
  if (methods.totp) {
    method_ = Method::Totp;
  } else if (methods.sms) {
    method_ = Method::Sms;
  }
}

std::vector<MfaScreen::Method> MfaScreen::availableMethods() const {
  const auto& methods = flow_.authentication().mfaMethods();
  std::vector<Method> available;
  if (methods.totp) available.push_back(Method::Totp);
  if (methods.sms) available.push_back(Method::Sms);
  if (methods.webauthn) available.push_back(Method::Webauthn);
  return available;
}

void MfaScreen::choose(Method method) {
  // Keeps smsSent_, so switching back to SMS does not ask for a fresh send.
  method_ = method;
  code_.clear();
  error_.reset();
  changes_.notifyChanged();
}

void MfaScreen::tryAnotherMethod() {
  method_.reset();
  code_.clear();
  // Unlike choose, forgets the sent SMS, so SMS needs another send.
  smsSent_ = false;
  error_.reset();
  changes_.notifyChanged();
}

void MfaScreen::backToLogin() {
  flow_.authentication().handleMfaTicketClear();
  changes_.notifyChanged();
}

std::string_view MfaScreen::hint() const {
  return method_ == Method::Sms ? SMS_HINT : CODE_HINT;
}

void MfaScreen::setCode(std::string code) {
  code_ = std::move(code);
  changes_.notifyChanged();
}

void MfaScreen::fail(std::string_view what, std::exception_ptr error) {
  logger_.warn(what, error);
  error_ = stepFailureMessage(error);
  // Clears the busy flag so that the user can submit again after a failure.
  submitting_ = false;
  changes_.notifyChanged();
}

asio::awaitable<void> MfaScreen::sendSmsCode() {
  const auto ticket = flow_.authentication().mfaTicket();
  if (!ticket) co_return;
  std::exception_ptr failure;
  try {
    co_await flow_.actions().sendMfaSms(*ticket);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    fail("Sending the SMS code failed:", failure);
    co_return;
  }
  smsSent_ = true;
  error_.reset();
  changes_.notifyChanged();
}

asio::awaitable<bool> MfaScreen::finish(LoginResult result) {
  co_await flow_.completeLogin(result.token, result.userId);
  flow_.finishOnLoginPage(redirectTo_);
  submitting_ = false;
  changes_.notifyChanged();
  co_return true;
}

asio::awaitable<bool> MfaScreen::submit() {
  const auto ticket = flow_.authentication().mfaTicket();
  // Refuses without a ticket or method, for the security key (which goes through useSecurityKey),
  // and while a request is running; SMS also needs a sent code.
  if (!ticket || !method_ || *method_ == Method::Webauthn || submitting_) co_return false;
  if (*method_ == Method::Sms && !smsSent_) co_return false;
  std::string code = code_;
  // Strips all whitespace: " 123 456 " becomes "123456"; blank input sends nothing and changes
  // nothing.
  std::erase_if(code, [](unsigned char c) { return std::isspace(c) != 0; });
  if (code.empty()) co_return false;
  // Set and announced before the request so the screen shows it busy meanwhile.
  submitting_ = true;
  error_.reset();
  changes_.notifyChanged();
  LoginResult result;
  std::exception_ptr failure;
  try {
    if (*method_ == Method::Totp) {
      result = co_await flow_.actions().loginMfaTotp(std::move(code), *ticket, inviteCode_);
    } else {
      result = co_await flow_.actions().loginMfaSms(std::move(code), *ticket, inviteCode_);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    fail("Second factor refused:", failure);
    co_return false;
  }
  co_return co_await finish(std::move(result));
}

asio::awaitable<bool> MfaScreen::useSecurityKey() {
  const auto ticket = flow_.authentication().mfaTicket();
  if (!ticket || submitting_) co_return false;
  submitting_ = true;
  error_.reset();
  changes_.notifyChanged();
  LoginResult result;
  std::exception_ptr failure;
  try {
    // Checked inside the try so that an unsupported platform ends through fail as an on-screen
    // message, like any other failure.
    if (!authenticator_.isSupported()) {
      throw NotSupportedError(std::string(PlatformAuthenticator::UNAVAILABLE_MESSAGE));
    }
    auto options = co_await flow_.actions().mfaWebauthnOptions(*ticket);
    const auto* object = options.if_object();
    const auto* challenge = object ? object->if_contains("challenge") : nullptr;
    if (!challenge) throw ProtocolError("Security key options without a challenge");
    // Copied out because options is moved into authenticate on the next line and challenge points
    // into it.
    const auto challengeValue = *challenge;
    auto response = co_await authenticator_.authenticate(std::move(options));
    result = co_await flow_.actions().loginMfaWebauthn(std::move(response), challengeValue, *ticket,
                                                       inviteCode_);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    fail("WebAuthn MFA failed", failure);
    co_return false;
  }
  co_return co_await finish(std::move(result));
}

}  // namespace nerix
