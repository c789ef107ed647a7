/*
 * Runs the re-verification prompt that the HTTP client asks for when a request needs sudo. init
 * installs the client's handlers. handleSudoRequest or requestVerification then opens the prompt
 * and suspends the caller until submit, reject or cleanup answers it. The suspended caller is held
 * in pending_ as a callback that each answering path moves out before calling, so only one answer
 * reaches it. Each opening fetches the available methods in a coroutine scope, and openGeneration_
 * lets a stale fetch drop its result. The UI drives the prompt through the setters, sendSmsCode,
 * useSecurityKey and submitEntered. Failures the client reports back become field errors, and the
 * last MFA method used is persisted.
 */
#include "stores/SudoPromptStore.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "Endpoints.hpp"
#include "lib/HttpResponseError.hpp"
#include "lib/NerixError.hpp"
#include "lib/StorageKeys.hpp"

namespace nerix {
namespace {

namespace asio = boost::asio;

// Rethrowing is how the type inside an exception_ptr is tested. Any exception other than
// AbortError counts as not an abort.
bool isAbort(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AbortError&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool flag(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  // A missing key, a non-boolean value and false all read as false.
  return value && value->is_bool() && value->get_bool();
}

// The methods the account offers: the password only without multi-factor authentication, else
// the flagged ones (the password again when none is flagged).
std::vector<SudoMethod> methodsFrom(const boost::json::value& answer) {
  const auto* object = answer.if_object();
  if (!object) throw JsonTypeError("the MFA methods answer is not an object");
  // Without has_mfa the other flags are ignored. Example: {"has_mfa":true,"totp":true,"sms":false}
  // gives [Totp].
  if (!flag(*object, "has_mfa")) return {SudoMethod::Password};
  std::vector<SudoMethod> methods;
  if (flag(*object, "totp")) methods.push_back(SudoMethod::Totp);
  if (flag(*object, "sms")) methods.push_back(SudoMethod::Sms);
  if (flag(*object, "webauthn")) methods.push_back(SudoMethod::Webauthn);
  if (methods.empty()) methods.push_back(SudoMethod::Password);
  return methods;
}

bool contains(const std::vector<SudoMethod>& methods, SudoMethod method) {
  return std::find(methods.begin(), methods.end(), method) != methods.end();
}

}  // namespace

// This is the name that is persisted and sent as "mfa_method". The return after the switch covers
// values outside the enum.
std::string_view SudoPromptStore::toString(SudoMethod method) {
  switch (method) {
    case SudoMethod::Password:
      return "password";
    case SudoMethod::Totp:
      return "totp";
    case SudoMethod::Sms:
      return "sms";
    case SudoMethod::Webauthn:
      return "webauthn";
  }
  return "password";
}

std::optional<SudoMethod> SudoPromptStore::methodFromString(std::string_view name) {
  for (const auto method :
       {SudoMethod::Password, SudoMethod::Totp, SudoMethod::Sms, SudoMethod::Webauthn}) {
    // Compares against the name of each of the four methods, so a name none of them matches gives
    // nullopt.
    if (toString(method) == name) return method;
  }
  return std::nullopt;
}

std::string_view SudoPromptStore::label(SudoMethod method) {
  switch (method) {
    case SudoMethod::Password:
      return "Password";
    case SudoMethod::Totp:
      return "Authenticator app";
    case SudoMethod::Sms:
      return "SMS code";
    case SudoMethod::Webauthn:
      return "Security key / Passkey";
  }
  return "Password";
}

// Gives the field under which errors for each method are shown. TOTP and SMS share "mfa_code".
std::string_view SudoPromptStore::fieldOf(SudoMethod method) {
  switch (method) {
    case SudoMethod::Password:
      return "password";
    case SudoMethod::Totp:
    case SudoMethod::Sms:
      return "mfa_code";
    case SudoMethod::Webauthn:
      return "webauthn_response";
  }
  return "password";
}

std::exception_ptr SudoPromptStore::cancellationError() {
  return std::make_exception_ptr(AbortError(std::string(CANCELLED_MESSAGE)));
}

SudoPromptStore::SudoPromptStore(HttpClient& http, StorePersistence& persistence,
                                 PlatformAuthenticator& authenticator, Logger logger)
    : http_(http),
      persistence_(persistence),
      authenticator_(authenticator),
      logger_(std::move(logger)) {}

SudoPromptStore::~SudoPromptStore() {
  persistence_.unregisterStore(StorageKeys::SUDO_PROMPT_STORE);
  // Nobody is left to answer: a waiting request fails instead of waiting forever.
  if (auto pending = std::move(pending_)) pending(cancellationError(), {});
  // A method load on its way ends while the store still exists.
  scope_.reset();
}

void SudoPromptStore::init() {
  // The handlers capture this, so they assume the store is alive whenever the client calls them.
  http_.setSudoHandler([this](std::string method, std::string path) {
    return answerRestRequest(std::move(method), std::move(path));
  });
  http_.setSudoFailureHandler([this](std::exception_ptr error) { handleFailure(error); });
  // A repeated init reinstalls the handlers but registers the persisted property only once.
  if (persistence_.isRegistered(StorageKeys::SUDO_PROMPT_STORE)) return;
  std::vector<PersistedProperty> properties;
  properties.push_back({"lastUsedMfaMethod",
                        [this] {
                          // Saved as the method's name, or as JSON null when no MFA method has
                          // been used.
                          return lastUsedMfaMethod_
                                     ? boost::json::value(toString(*lastUsedMfaMethod_))
                                     : boost::json::value(nullptr);
                        },
                        [this](const boost::json::value& saved) {
                          const auto* name = saved.if_string();
                          // A saved value that is not a string, or names no method, clears the
                          // remembered method.
                          lastUsedMfaMethod_ = name ? methodFromString(*name) : std::nullopt;
                        }});
  persistence_.registerStore(std::string(StorageKeys::SUDO_PROMPT_STORE), changes_,
                             std::move(properties));
}

asio::awaitable<std::optional<boost::json::object>> SudoPromptStore::answerRestRequest(
    std::string method, std::string path) {
  SudoRequest request{std::move(method), std::move(path)};
  // Adapts handleSudoRequest to the client's handler. The optional is always filled here, because
  // handleSudoRequest either returns an object or throws.
  co_return co_await handleSudoRequest(std::move(request));
}

asio::awaitable<boost::json::object> SudoPromptStore::handleSudoRequest(SudoRequest request) {
  // After a failed retry the REST client asks again for the same request: the prompt is still
  // open with the error shown and waits for the next submission.
  const bool continuing = isOpen_ && !pending_ && currentRequest_ == request;
  // The caller's executor is passed to open, so the method fetch runs there.
  const auto executor = co_await asio::this_coro::executor;
  // When continuing, the prompt keeps its inputs and error, and the caller only waits again.
  if (!continuing) open(std::move(request), executor);
  co_return co_await waitForAnswer();
}

asio::awaitable<boost::json::object> SudoPromptStore::requestVerification(SudoRequest request) {
  // Unlike handleSudoRequest, this always opens afresh, and any earlier waiter is cancelled.
  const auto executor = co_await asio::this_coro::executor;
  open(std::move(request), executor);
  co_return co_await waitForAnswer();
}

// Not a coroutine: the answer is registered by a plain operation.
asio::awaitable<boost::json::object> SudoPromptStore::waitForAnswer() {
  return asio::async_initiate<decltype(asio::use_awaitable),
                              void(std::exception_ptr, boost::json::object)>(
      [this](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        // The completion is posted to the handler's executor, so the waiting coroutine resumes
        // there, after the code that called pending_ has finished updating state.
        pending_ = [shared, executor](std::exception_ptr error, boost::json::object payload) {
          asio::post(executor, [shared, error, payload = std::move(payload)]() mutable {
            (*shared)(error, std::move(payload));
          });
        };
        // Notifies once pending_ is set, because submit accepts answers only while a waiter
        // exists.
        changes_.notifyChanged();
      },
      asio::use_awaitable);
}

void SudoPromptStore::open(SudoRequest request, const asio::any_io_executor& executor) {
  // Only one waiter is kept: an earlier one fails with the cancellation error.
  if (auto earlier = std::move(pending_)) {
    logger_.debug("Another request needs verification; the earlier one is cancelled");
    earlier(cancellationError(), {});
  }
  const bool wasOpen = isOpen_;
  currentRequest_ = std::move(request);
  isOpen_ = true;
  isVerifying_ = false;
  verificationError_.reset();
  fieldErrors_.clear();
  rawError_ = nullptr;
  clearInputs();
  // Bumping the generation makes a method fetch started by an earlier opening discard its result.
  ++openGeneration_;
  changes_.notifyChanged();
  // The presenter is told to show only on the change from closed to open, so a new request
  // arriving on an open prompt does not show it twice.
  if (!wasOpen && presenter_) presenter_(true);
  // The scope is created on the first opening with that caller's executor. Later openings reuse
  // it.
  if (!scope_) scope_ = std::make_unique<CoroutineScope>(executor, logger_);
  scope_->spawn("Failed to load the verification methods", loadAvailableMethods());
}

void SudoPromptStore::clearInputs() {
  password_.clear();
  code_.clear();
  smsSent_ = false;
  smsStatus_.reset();
}

asio::awaitable<void> SudoPromptStore::loadAvailableMethods() {
  // A snapshot taken before the request; compared after the await to see whether the prompt was
  // reopened or closed meanwhile.
  const auto generation = openGeneration_;
  isLoadingMethods_ = true;
  changes_.notifyChanged();
  std::vector<SudoMethod> methods;
  std::exception_ptr failure;
  try {
    HttpRequestOptions request;
    request.method = "GET";
    request.url = std::string(Endpoints::SUDO_MFA_METHODS);
    const auto response = co_await http_.request(std::move(request));
    methods = methodsFrom(response.json);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger_.warn("Failed to load sudo MFA methods", failure);
    // Any failure, including an answer that is not an object, falls back to password only.
    methods = {SudoMethod::Password};
  }
  if (generation != openGeneration_) co_return;  // a newer prompt loads its own
  availableMethods_ = std::move(methods);
  // The remembered method wins when it is offered. Otherwise the first offered method in the order
  // below is chosen, so [Totp, Sms] selects Totp.
  if (lastUsedMfaMethod_ && contains(availableMethods_, *lastUsedMfaMethod_)) {
    selectedMethod_ = lastUsedMfaMethod_;
  } else {
    selectedMethod_.reset();
    for (const auto method :
         {SudoMethod::Webauthn, SudoMethod::Totp, SudoMethod::Sms, SudoMethod::Password}) {
      if (contains(availableMethods_, method)) {
        selectedMethod_ = method;
        break;
      }
    }
  }
  isLoadingMethods_ = false;
  changes_.notifyChanged();
}

bool SudoPromptStore::submit(boost::json::object payload) {
  // Without a waiter there is nothing to answer: the call returns false and leaves the prompt
  // untouched.
  if (!pending_) return false;
  if (const auto* name = payload.if_contains("mfa_method"); name && name->is_string()) {
    const auto method = methodFromString(name->get_string());
    // Only MFA methods are remembered, so a password submission never replaces the last method
    // used.
    if (method && method != SudoMethod::Password) lastUsedMfaMethod_ = method;
  }
  verificationError_.reset();
  fieldErrors_.clear();
  rawError_ = nullptr;
  // isVerifying_ stays true until handleFailure or cleanup resets it.
  isVerifying_ = true;
  auto answer = std::move(pending_);
  // pending_ is emptied before the answer goes out, so the waiter is answered only once.
  pending_ = nullptr;
  changes_.notifyChanged();
  answer(nullptr, std::move(payload));
  return true;
}

void SudoPromptStore::reject(std::exception_ptr error) {
  // Answers the waiter with the given error. cleanup then closes the prompt and finds no waiter
  // left to cancel.
  if (auto answer = std::move(pending_)) {
    pending_ = nullptr;
    answer(error, {});
  }
  cleanup();
}

void SudoPromptStore::cancel() {
  reject(cancellationError());
}

void SudoPromptStore::cleanup() {
  if (auto answer = std::move(pending_)) {
    pending_ = nullptr;
    answer(cancellationError(), {});
  }
  const bool wasOpen = isOpen_;
  isOpen_ = false;
  isVerifying_ = false;
  verificationError_.reset();
  fieldErrors_.clear();
  rawError_ = nullptr;
  currentRequest_.reset();
  clearInputs();
  // Bumping the generation also makes an in-flight method fetch drop its result after closing.
  ++openGeneration_;
  changes_.notifyChanged();
  // The presenter hears "hide" only when the prompt was actually open.
  if (wasOpen && presenter_) presenter_(false);
}

void SudoPromptStore::handleTokenReceived(const std::optional<std::string>& /*token*/) {
  // A token that arrives on another request while the user still has to answer leaves the
  // prompt alone: closing it would strand the request waiting on it.
  if (!isOpen_ || pending_) return;
  cleanup();
}

void SudoPromptStore::showError(std::string field, std::string message) {
  // Sets both the general message and the message for one field.
  verificationError_ = message;
  fieldErrors_.insert_or_assign(std::move(field), std::move(message));
}

void SudoPromptStore::handleFailure(std::exception_ptr error) {
  isVerifying_ = false;
  rawError_ = error;
  // An abort, such as the cancellation error, closes the prompt instead of showing an error.
  if (isAbort(error)) {
    cleanup();
    return;
  }
  verificationError_.reset();
  fieldErrors_.clear();
  // Errors without a path are shown under the selected method's field. With TOTP selected they
  // land on "mfa_code"; with nothing selected, on "password".
  const auto chosenField = std::string(fieldOf(selectedMethod_.value_or(SudoMethod::Password)));
  std::string message(VERIFICATION_FAILED);
  try {
    std::rethrow_exception(error);
  } catch (const HttpResponseError& failure) {
    for (const auto& fieldError : failure.fieldErrors()) {
      const auto field = fieldError.path.empty() ? chosenField : fieldError.path;
      fieldErrors_.insert_or_assign(field, fieldError.message);
      // The first field error also becomes the general message.
      if (!verificationError_) verificationError_ = fieldError.message;
    }
    if (const auto bodyMessage = failure.bodyMessage()) message = *bodyMessage;
  } catch (...) {
  }
  // When there were no field errors, or the error was not an HttpResponseError, the body message
  // (or VERIFICATION_FAILED) is shown under the chosen field.
  if (fieldErrors_.empty()) showError(chosenField, message);
  changes_.notifyChanged();
}

void SudoPromptStore::selectMethod(SudoMethod method) {
  selectedMethod_ = method;
  // Switching methods drops errors that belonged to the previous one.
  verificationError_.reset();
  fieldErrors_.clear();
  changes_.notifyChanged();
}

void SudoPromptStore::setPassword(std::string password) {
  password_ = std::move(password);
  changes_.notifyChanged();
}

void SudoPromptStore::setCode(std::string code) {
  code_ = std::move(code);
  changes_.notifyChanged();
}

asio::awaitable<void> SudoPromptStore::sendSmsCode() {
  std::exception_ptr failure;
  try {
    HttpRequestOptions request;
    request.method = "POST";
    request.url = std::string(Endpoints::SUDO_SMS_SEND);
    co_await http_.request(std::move(request));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger_.warn("Failed to send the sudo SMS code:", failure);
    // A failed send leaves smsSent_ false, so submitEntered keeps refusing SMS and the continue
    // button stays hidden.
    smsSent_ = false;
    smsStatus_.reset();
    showError(std::string(fieldOf(SudoMethod::Sms)), std::string(SMS_SEND_FAILED));
  } else {
    smsSent_ = true;
    smsStatus_ = std::string(CODE_SENT);
    verificationError_.reset();
    fieldErrors_.clear();
  }
  changes_.notifyChanged();
}

asio::awaitable<void> SudoPromptStore::useSecurityKey() {
  const auto field = std::string(fieldOf(SudoMethod::Webauthn));
  // Without platform support the error is shown and no request is made.
  if (!authenticator_.isSupported()) {
    showError(field, std::string(PlatformAuthenticator::UNAVAILABLE_MESSAGE));
    changes_.notifyChanged();
    co_return;
  }
  boost::json::object payload;
  std::exception_ptr failure;
  try {
    HttpRequestOptions request;
    request.method = "POST";
    request.url = std::string(Endpoints::SUDO_WEBAUTHN_OPTIONS);
    const auto options = co_await http_.request(std::move(request));
    const auto* challenge =
        options.json.is_object() ? options.json.as_object().if_contains("challenge") : nullptr;
    // The challenge is needed because it is sent back in the payload next to the authenticator's
    // response.
    if (!challenge) throw JsonTypeError("security key options without a challenge");
    auto response = co_await authenticator_.authenticate(options.json);
    payload = {{"mfa_method", "webauthn"},
               {"webauthn_challenge", *challenge},
               {"webauthn_response", std::move(response)}};
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger_.warn("Security key verification failed:", failure);
    showError(field, std::string(WEBAUTHN_FAILED));
    changes_.notifyChanged();
    co_return;
  }
  // This answers the waiter like a typed entry. The result is false when no one is waiting any
  // more.
  submit(std::move(payload));
}

bool SudoPromptStore::submitEntered() {
  const auto refuse = [this](SudoMethod method, std::string_view text) {
    showError(std::string(fieldOf(method)), std::string(text));
    changes_.notifyChanged();
    return false;
  };
  // Nothing is submitted until a method is selected, for example while methods are still loading.
  if (!selectedMethod_) {
    verificationError_ = std::string(SELECT_METHOD);
    changes_.notifyChanged();
    return false;
  }
  const auto method = *selectedMethod_;
  switch (method) {
    case SudoMethod::Password:
      // Each method checks its input first. refuse shows the message under that method's field and
      // returns false.
      if (password_.empty()) return refuse(method, ENTER_PASSWORD);
      return submit({{"password", password_}});
    case SudoMethod::Totp:
      if (code_.empty()) return refuse(method, ENTER_TOTP);
      return submit({{"mfa_method", "totp"}, {"mfa_code", code_}});
    case SudoMethod::Sms:
      if (!smsSent_) return refuse(method, SEND_SMS_FIRST);
      if (code_.empty()) return refuse(method, ENTER_SMS);
      return submit({{"mfa_method", "sms"}, {"mfa_code", code_}});
    case SudoMethod::Webauthn:
      // A security key cannot be submitted from typed input. It completes through useSecurityKey.
      return refuse(method, COMPLETE_SECURITY_KEY);
  }
  return false;
}

std::vector<SudoMethod> SudoPromptStore::methodButtons() const {
  // With one method, or none loaded yet, no choice is offered.
  if (availableMethods_.size() <= 1) return {};
  return availableMethods_;
}

bool SudoPromptStore::showsContinueButton() const {
  if (!selectedMethod_) return true;
  if (*selectedMethod_ == SudoMethod::Webauthn) return false;
  // For SMS the continue button appears only after a code was sent. A security key never shows it.
  if (*selectedMethod_ == SudoMethod::Sms) return smsSent_;
  return true;
}

}  // namespace nerix
