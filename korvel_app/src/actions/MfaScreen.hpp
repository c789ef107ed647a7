#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/LoginFlow.hpp"
#include "lib/ChangeNotifier.hpp"
#include "lib/Logger.hpp"
#include "lib/PlatformAuthenticator.hpp"

namespace nerix {

// The second-factor screen's model, for the ticket and methods in `AuthenticationStore`. The
// ticket stays set after a failure so that the user can try again.
class MfaScreen {
 public:
  enum class Method { Totp, Sms, Webauthn };

  static constexpr std::string_view TITLE = "Two-factor authentication";
  static constexpr std::string_view SMS_HINT = "Enter the 6-digit code sent to your phone.";
  static constexpr std::string_view CODE_HINT =
      "Enter the 6-digit code from your authenticator app or one of your backup codes.";
  static constexpr std::string_view CODE_FIELD = "Code";
  static constexpr std::string_view SEND_SMS_LABEL = "Send SMS Code";
  static constexpr std::string_view TRY_ANOTHER_METHOD = "Try another method";
  static constexpr std::string_view BACK_TO_LOGIN = "Back to login";

  // "Authenticator App", "SMS Code", "Security Key / Passkey".
  static std::string_view label(Method method);

  MfaScreen(LoginFlow& flow, PlatformAuthenticator& authenticator,
            std::optional<std::string> inviteCode = {}, std::optional<std::string> redirectTo = {},
            Logger logger = Logger("MfaScreen"));

  // The chosen method: the authenticator when available, else SMS, else none (the screen then
  // offers a button per method).
  const std::optional<Method>& method() const { return method_; }
  std::vector<Method> availableMethods() const;
  void choose(Method method);
  // Back to the choice of methods.
  void tryAnotherMethod();
  // Leaves the second factor: the MFA ticket is cleared.
  void backToLogin();
  // The hint for the chosen method.
  std::string_view hint() const;

  void setCode(std::string code);
  boost::asio::awaitable<void> sendSmsCode();
  // Sends the code (spaces removed) to the chosen method's route; true when the login completed.
  boost::asio::awaitable<bool> submit();
  // The security key: options, the platform authenticator, then the answer; true when the login
  // completed.
  boost::asio::awaitable<bool> useSecurityKey();

  const std::optional<std::string>& error() const { return error_; }
  bool smsSent() const { return smsSent_; }
  bool isSubmitting() const { return submitting_; }

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  boost::asio::awaitable<bool> finish(LoginResult result);
  void fail(std::string_view what, std::exception_ptr error);

  LoginFlow& flow_;
  PlatformAuthenticator& authenticator_;
  std::optional<std::string> inviteCode_;
  std::optional<std::string> redirectTo_;
  Logger logger_;
  std::optional<Method> method_;
  std::string code_;
  bool smsSent_ = false;
  bool submitting_ = false;
  std::optional<std::string> error_;
  ChangeNotifier changes_;
};

}  // namespace nerix
