/*
 * Drives the sign-in screens as a view model. Each action updates private state (step, busy flag,
 * field errors, form error, notice) and calls invalidate(); snapshot() turns that state into JSON
 * together with the runtime config and the session's remembered accounts. The step goes from
 * instance discovery to credentials, and a login that is not finished moves to "mfa" or "ipWait".
 * show() tears down the second-factor and address-approval helpers when the user goes elsewhere.
 * Failed requests are caught as exception_ptr, and setFailure turns them into per-field errors or
 * a single form error.
 */
#include "components/SignInViewModel.hpp"

#include "ClientCore.hpp"
#include "actions/IpAuthorizationPoller.hpp"
#include "actions/LoginFlow.hpp"
#include "actions/MfaScreen.hpp"
#include "actions/RegistrationForm.hpp"
#include "lib/HttpResponseError.hpp"
#include "lib/JsonReader.hpp"
#include "lib/NerixError.hpp"
#include "lib/SessionManager.hpp"
#include "stores/AccountManager.hpp"
#include "stores/EndpointDiscovery.hpp"
#include "stores/RuntimeConfigStore.hpp"

namespace nerix {

namespace {

boost::json::value outcome(bool ok) {
  return boost::json::object{{"ok", ok}};
}

// A value outside the three enumerators falls back to "totp".
std::string_view methodName(MfaScreen::Method method) {
  switch (method) {
    case MfaScreen::Method::Totp:
      return "totp";
    case MfaScreen::Method::Sms:
      return "sms";
    case MfaScreen::Method::Webauthn:
      return "webauthn";
  }
  return "totp";
}

}  // namespace

// The config and session subscriptions keep the instance address and the account list in the
// snapshot current.
SignInViewModel::SignInViewModel(ClientCore& core, ViewSink& sink)
    : ViewModel("signIn", core.scheduler(), sink), core_(core) {
  const auto changed = [this] { invalidate(); };
  config_ = core.runtimeConfig().subscribe(changed);
  session_ = core.session().subscribe(changed);
}

// The destructor is defined here, where MfaScreen and IpAuthorizationPoller are complete types,
// because unique_ptr needs the full type to delete and the header only forward-declares them.
SignInViewModel::~SignInViewModel() = default;

boost::json::object SignInViewModel::snapshot() const {
  boost::json::object view;
  // Without an instance there is nothing to sign in to.
  view["step"] = instanceRequested_ || !core_.runtimeConfig().initialized() ? "instance" : step_;
  view["busy"] = busy_;
  boost::json::object instance;
  const auto& api = core_.runtimeConfig().config().apiEndpoint;
  instance["address"] = api;
  if (!api.empty()) instance["label"] = EndpointDiscovery::instanceLabel(api);
  view["instance"] = std::move(instance);
  view["email"] = email_;
  boost::json::object errors;
  for (const auto& [field, text] : errors_) errors[field] = text;
  view["errors"] = std::move(errors);
  if (formError_) view["formError"] = *formError_;
  if (notice_) view["notice"] = *notice_;
  // The mfa object is emitted only when both the step is "mfa" and a screen exists.
  if (step_ == "mfa" && mfa_) {
    boost::json::array methods;
    for (const auto method : mfa_->availableMethods()) {
      methods.push_back(
          boost::json::object{{"id", methodName(method)}, {"label", MfaScreen::label(method)}});
    }
    boost::json::object mfa{{"methods", std::move(methods)},
                            {"hint", mfa_->hint()},
                            {"smsSent", mfa_->smsSent()},
                            {"submitting", mfa_->isSubmitting()}};
    if (mfa_->method()) mfa["method"] = methodName(*mfa_->method());
    if (mfa_->error()) mfa["error"] = *mfa_->error();
    view["mfa"] = std::move(mfa);
  }
  if (step_ == "ipWait" && ipWait_) {
    boost::json::object wait{{"email", ipWaitEmail_}, {"resendIn", ipWait_->resendCountdown()}};
    if (ipWait_->error()) wait["error"] = *ipWait_->error();
    view["ipWait"] = std::move(wait);
  }
  boost::json::array accounts;
  const auto current = core_.session().userId();
  for (const auto& account : core_.session().accounts()) {
    boost::json::object entry{{"userId", account.userId},
                              {"valid", account.isValid},
                              {"current", current == account.userId}};
    // An account without user data is named by its user id.
    entry["name"] = account.userData ? account.userData->username : account.userId;
    if (account.instance) {
      // The instance label appears only when the account's stored instance holds "apiEndpoint" as
      // a string.
      if (const auto* endpoint = account.instance->if_contains("apiEndpoint");
          endpoint && endpoint->is_string()) {
        entry["instance"] = EndpointDiscovery::instanceLabel(endpoint->get_string());
      }
    }
    accounts.push_back(std::move(entry));
  }
  view["accounts"] = std::move(accounts);
  return view;
}

void SignInViewModel::clearMessages() {
  errors_.clear();
  formError_.reset();
  notice_.reset();
}

// Rethrowing lets the catch clauses dispatch on the exception's type; an exception of any other
// type propagates out of setFailure to the caller.
void SignInViewModel::setFailure(const std::exception_ptr& error, std::string_view defaultField) {
  try {
    std::rethrow_exception(error);
  } catch (const HttpResponseError& failure) {
    // A field error with an empty path is filed under defaultField. Two errors for the same path
    // keep only the last, because insert_or_assign overwrites.
    for (const auto& field : failure.fieldErrors()) {
      errors_.insert_or_assign(field.path.empty() ? std::string(defaultField) : field.path,
                               field.message);
    }
    // The form error is used only when no field error was filed; it prefers the response body's
    // message and otherwise uses what().
    if (errors_.empty()) formError_ = failure.bodyMessage().value_or(failure.what());
  } catch (const NerixError& failure) {
    formError_ = failure.what();
  }
}

void SignInViewModel::show(std::string_view step) {
  // "mfa" and "ipWait" are refused here because only a login result can lead to them.
  if (step != "instance" && step != "credentials" && step != "register" && step != "forgot") {
    throw ValidationError("Unknown sign-in step: " + std::string(step));
  }
  // Each subscription is dropped before the object it listens to is destroyed.
  if (mfa_) mfa_->backToLogin();
  mfaChanges_.reset();
  mfa_.reset();
  ipWaitChanges_.reset();
  ipWait_.reset();
  clearMessages();
  // Asking for "instance" only sets the flag, so step_ still holds the step to return to.
  instanceRequested_ = step == "instance";
  if (!instanceRequested_) step_ = step;
  invalidate();
}

boost::asio::awaitable<boost::json::value> SignInViewModel::discover(std::string address) {
  clearMessages();
  // busy is set and published before the await, so the page shows the busy state while the request
  // runs.
  busy_ = true;
  invalidate();
  std::exception_ptr failure;
  try {
    co_await core_.runtimeConfig().connectToEndpoint(std::move(address));
  } catch (...) {
    failure = std::current_exception();
  }
  busy_ = false;
  if (failure) {
    setFailure(failure, "address");
    // Discovery failures are the instance field's.
    if (formError_) {
      errors_.insert_or_assign("address", *formError_);
      formError_.reset();
    }
  } else {
    instanceRequested_ = false;
    step_ = "credentials";
  }
  invalidate();
  co_return outcome(!failure);
}

boost::asio::awaitable<boost::json::value> SignInViewModel::login(std::string email,
                                                                  std::string password) {
  clearMessages();
  // The e-mail is kept even when validation fails, so the form shows it again.
  email_ = email;
  // Both fields are checked before returning, so both errors can show at once.
  if (email.empty()) errors_["email"] = "This field is required";
  if (password.empty()) errors_["password"] = "This field is required";
  if (!errors_.empty()) {
    invalidate();
    co_return outcome(false);
  }
  busy_ = true;
  invalidate();
  std::exception_ptr failure;
  std::optional<LoginResult> result;
  try {
    result = co_await core_.loginFlow().passwordLogin(std::move(email), std::move(password));
  } catch (...) {
    failure = std::current_exception();
  }
  busy_ = false;
  if (failure) {
    setFailure(failure, "password");
  } else if (result->isMfa()) {
    mfa_ = std::make_unique<MfaScreen>(core_.loginFlow(), core_.platformAuthenticator());
    mfaChanges_ = mfa_->subscribe([this] { invalidate(); });
    step_ = "mfa";
  } else if (result->isIpAuthorizationRequired()) {
    // When the result carries no e-mail, the address the user typed is shown instead.
    ipWaitEmail_ = result->email.empty() ? email_ : result->email;
    ipWait_ = core_.loginFlow().ipAuthorizationPoller(*result, core_.scheduler());
    ipWaitChanges_ = ipWait_->subscribe([this] { invalidate(); });
    // The poller runs on the core's executor and reports through the subscription made above.
    ipWait_->start(core_.context().get_executor());
    step_ = "ipWait";
  }
  invalidate();
  // Only a login that succeeds at once answers ok true; going to "mfa" or "ipWait" answers false
  // even though the step changed.
  co_return outcome(!failure && result && result->isSuccess());
}

void SignInViewModel::chooseMfaMethod(std::string_view method) {
  if (!mfa_) throw InvalidStateError("No second factor is being asked for");
  if (method == "totp") {
    mfa_->choose(MfaScreen::Method::Totp);
  } else if (method == "sms") {
    mfa_->choose(MfaScreen::Method::Sms);
  } else if (method == "webauthn") {
    mfa_->choose(MfaScreen::Method::Webauthn);
  } else {
    throw ValidationError("Unknown second-factor method: " + std::string(method));
  }
  invalidate();
}

boost::asio::awaitable<boost::json::value> SignInViewModel::sendSmsCode() {
  if (!mfa_) throw InvalidStateError("No second factor is being asked for");
  co_await mfa_->sendSmsCode();
  invalidate();
  // The answer is the screen's smsSent state after the send, not a separate success flag.
  co_return outcome(mfa_->smsSent());
}

boost::asio::awaitable<boost::json::value> SignInViewModel::submitMfaCode(std::string code) {
  if (!mfa_) throw InvalidStateError("No second factor is being asked for");
  mfa_->setCode(std::move(code));
  // Errors from submission are not caught here; their text reaches the page through the screen's
  // error in the snapshot.
  const bool done = co_await mfa_->submit();
  invalidate();
  co_return outcome(done);
}

boost::asio::awaitable<boost::json::value> SignInViewModel::resendIpAuthorization() {
  if (!ipWait_) throw InvalidStateError("No address approval is being waited for");
  const bool sent = co_await ipWait_->resend();
  invalidate();
  co_return outcome(sent);
}

boost::asio::awaitable<boost::json::value> SignInViewModel::forgotPassword(std::string email) {
  clearMessages();
  email_ = email;
  if (email.empty()) {
    errors_["email"] = "This field is required";
    invalidate();
    co_return outcome(false);
  }
  busy_ = true;
  invalidate();
  // Only the empty check is done locally; the returned text is shown as the notice.
  notice_ = co_await core_.loginFlow().forgotPassword(std::move(email));
  busy_ = false;
  invalidate();
  co_return outcome(true);
}

boost::asio::awaitable<boost::json::value> SignInViewModel::registerAccount(
    const boost::json::object& payload) {
  clearMessages();
  // Missing strings become empty optionals and missing numbers and the consent flag become 0 or
  // false; checking them is left to registerAccount.
  const JsonReader reader(payload, "register");
  RegistrationForm form;
  form.globalName = reader.string("globalName").optional();
  form.username = reader.string("username").optional();
  form.email = reader.string("email").optional();
  form.password = reader.string("password").optional();
  form.confirmPassword = reader.string("confirmPassword").optional();
  form.birthYear = static_cast<int>(reader.integer("birthYear").valueOr(0));
  form.birthMonth = static_cast<int>(reader.integer("birthMonth").valueOr(0));
  form.birthDay = static_cast<int>(reader.integer("birthDay").valueOr(0));
  form.consent = reader.boolean("consent").valueOr(false);
  if (form.email) email_ = *form.email;
  busy_ = true;
  invalidate();
  std::exception_ptr failure;
  try {
    co_await core_.loginFlow().registerAccount(std::move(form));
  } catch (...) {
    failure = std::current_exception();
  }
  busy_ = false;
  // Registration errors without a field path are filed under "email".
  if (failure) setFailure(failure, "email");
  invalidate();
  co_return outcome(!failure);
}

boost::asio::awaitable<boost::json::value> SignInViewModel::switchAccount(std::string userId) {
  clearMessages();
  busy_ = true;
  invalidate();
  std::exception_ptr failure;
  try {
    co_await core_.accounts().switchToAccount(std::move(userId));
  } catch (...) {
    failure = std::current_exception();
  }
  busy_ = false;
  // Switch errors without a field path are filed under "account".
  if (failure) setFailure(failure, "account");
  invalidate();
  co_return outcome(!failure);
}

}  // namespace nerix
