#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/HttpClient.hpp"
#include "lib/Logger.hpp"
#include "lib/PlatformAuthenticator.hpp"
#include "lib/StorePersistence.hpp"

namespace nerix {

// The ways a user can prove their identity.
enum class SudoMethod { Password, Totp, Sms, Webauthn };

// The request that needs verification: its method and route path.
struct SudoRequest {
  std::string method = "POST";
  std::string path;

  bool operator==(const SudoRequest&) const = default;
};

// The identity prompt shown when the service wants proof that the account owner is at the
// keyboard (HTTP 403 SUDO_MODE_REQUIRED). This store is the prompt's model: a front end shows it
// while `isOpen()` (the presenter callback tells it when to show and hide it), lets the user pick
// a method and enter a password or code, and calls `submitEntered()` or `cancel()`.
//
// One request waits on the prompt at a time. A second request that needs verification while one
// waits takes the prompt over: the first fails with the cancellation error ("AbortError", "User
// cancelled verification").
//
// Passwords and codes are credentials: they are only ever sent in the retried request's body and
// never logged.
class SudoPromptStore {
 public:
  static constexpr std::string_view PROMPT_ID = "sudo-verification-modal";
  static constexpr std::string_view CANCELLED_MESSAGE = "User cancelled verification";
  static constexpr std::string_view CONTINUE_LABEL = "Continue";
  static constexpr std::string_view CANCEL_LABEL = "Cancel";
  static constexpr std::string_view SEND_SMS_LABEL = "Send SMS code";
  static constexpr std::string_view USE_SECURITY_KEY_LABEL = "Use security key";
  static constexpr std::string_view AUTHENTICATOR_CODE_FIELD = "Authenticator Code";
  static constexpr std::string_view SMS_CODE_FIELD = "SMS Code";
  static constexpr std::string_view CODE_SENT = "Code sent";
  static constexpr std::string_view SELECT_METHOD = "Select a verification method.";
  static constexpr std::string_view ENTER_PASSWORD = "Enter your password.";
  static constexpr std::string_view ENTER_TOTP = "Enter the code from your authenticator app.";
  static constexpr std::string_view SEND_SMS_FIRST = "Send an SMS code first.";
  static constexpr std::string_view ENTER_SMS = "Enter the SMS code you received.";
  static constexpr std::string_view SMS_SEND_FAILED = "Failed to send SMS code. Please try again.";
  static constexpr std::string_view WEBAUTHN_FAILED =
      "Security key verification failed. Please try again.";
  static constexpr std::string_view COMPLETE_SECURITY_KEY =
      "Complete the security key prompt first.";
  static constexpr std::string_view VERIFICATION_FAILED = "Verification failed";

  // Shows (true) or hides (false) the prompt.
  using Presenter = std::function<void(bool open)>;

  // "password", "totp", "sms", "webauthn".
  static std::string_view toString(SudoMethod method);
  static std::optional<SudoMethod> methodFromString(std::string_view name);
  // "Password", "Authenticator app", "SMS code", "Security key / Passkey".
  static std::string_view label(SudoMethod method);
  // The body member the method's entry is sent in: "password", "mfa_code", "webauthn_response".
  static std::string_view fieldOf(SudoMethod method);
  // The cancellation error a waiting request fails with.
  static std::exception_ptr cancellationError();

  SudoPromptStore(HttpClient& http, StorePersistence& persistence,
                  PlatformAuthenticator& authenticator, Logger logger = Logger("SudoPromptStore"));
  ~SudoPromptStore();
  SudoPromptStore(const SudoPromptStore&) = delete;
  SudoPromptStore& operator=(const SudoPromptStore&) = delete;

  // Installs the sudo handler and failure handler into the REST client and restores
  // `lastUsedMfaMethod` (saved under "SudoPromptStore").
  void init();
  void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }

  // Opens the prompt for a request the service refused and answers with the verification
  // payload; fails with the cancellation error when the user cancels.
  boost::asio::awaitable<boost::json::object> handleSudoRequest(SudoRequest request);
  // The same for an operation that asks for verification up front.
  boost::asio::awaitable<boost::json::object> requestVerification(SudoRequest request = {});
  // Loads the account's methods and chooses the initial one.
  boost::asio::awaitable<void> loadAvailableMethods();
  // Answers the waiting request with a payload; false when no request waits.
  bool submit(boost::json::object payload);
  // Fails the waiting request with `error` and closes the prompt.
  void reject(std::exception_ptr error);
  // "Cancel" or closing the prompt.
  void cancel();
  // The retried request succeeded (with or without a new token): the prompt closes.
  void handleTokenReceived(const std::optional<std::string>& token);
  // The retried request failed: the error is shown in the prompt (a cancellation closes it).
  void handleFailure(std::exception_ptr error);

  // The prompt's inputs.
  void selectMethod(SudoMethod method);
  void setPassword(std::string password);
  void setCode(std::string code);
  // "Send SMS code".
  boost::asio::awaitable<void> sendSmsCode();
  // "Use security key": asks the platform authenticator and submits its answer by itself.
  boost::asio::awaitable<void> useSecurityKey();
  // "Continue": checks the entry of the chosen method and submits it; false when refused (the
  // reason is in `verificationError()`).
  bool submitEntered();

  // Reads.
  bool isOpen() const { return isOpen_; }
  bool isLoadingMethods() const { return isLoadingMethods_; }
  bool isVerifying() const { return isVerifying_; }
  const std::optional<std::string>& verificationError() const { return verificationError_; }
  // Errors by body member, shown on their fields.
  const std::map<std::string, std::string>& fieldErrors() const { return fieldErrors_; }
  std::exception_ptr rawError() const { return rawError_; }
  const std::optional<SudoRequest>& currentRequest() const { return currentRequest_; }
  const std::vector<SudoMethod>& availableMethods() const { return availableMethods_; }
  const std::optional<SudoMethod>& lastUsedMfaMethod() const { return lastUsedMfaMethod_; }
  const std::optional<SudoMethod>& selectedMethod() const { return selectedMethod_; }
  bool smsSent() const { return smsSent_; }
  const std::optional<std::string>& smsStatus() const { return smsStatus_; }
  bool hasPendingRequest() const { return static_cast<bool>(pending_); }
  // A button per method when more than one is available.
  std::vector<SudoMethod> methodButtons() const;
  // "Continue" is hidden for the security key and, for SMS, until a code was sent.
  bool showsContinueButton() const;

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  using Answer = std::function<void(std::exception_ptr, boost::json::object)>;

  boost::asio::awaitable<std::optional<boost::json::object>> answerRestRequest(std::string method,
                                                                               std::string path);
  boost::asio::awaitable<boost::json::object> waitForAnswer();
  void open(SudoRequest request, const boost::asio::any_io_executor& executor);
  void cleanup();
  void clearInputs();
  void showError(std::string field, std::string message);

  HttpClient& http_;
  StorePersistence& persistence_;
  PlatformAuthenticator& authenticator_;
  Logger logger_;
  Presenter presenter_;

  bool isOpen_ = false;
  bool isLoadingMethods_ = false;
  bool isVerifying_ = false;
  std::optional<std::string> verificationError_;
  std::map<std::string, std::string> fieldErrors_;
  std::exception_ptr rawError_;
  std::optional<SudoRequest> currentRequest_;
  std::vector<SudoMethod> availableMethods_{SudoMethod::Password};
  std::optional<SudoMethod> lastUsedMfaMethod_;
  std::optional<SudoMethod> selectedMethod_;
  std::string password_;
  std::string code_;
  bool smsSent_ = false;
  std::optional<std::string> smsStatus_;
  Answer pending_;
  std::uint64_t openGeneration_ = 0;
  ChangeNotifier changes_;
  // Made on the first opening, on the executor of the request that opened the prompt.
  std::unique_ptr<CoroutineScope> scope_;
};

}  // namespace nerix
