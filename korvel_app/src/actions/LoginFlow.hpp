#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "actions/AuthActionCreators.hpp"
#include "actions/AuthLinkResult.hpp"
#include "actions/IpAuthorizationPoller.hpp"
#include "actions/LoginResult.hpp"
#include "actions/RegistrationForm.hpp"
#include "lib/Navigator.hpp"
#include "lib/PlatformAuthenticator.hpp"
#include "stores/AccountManager.hpp"
#include "stores/AuthenticationStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/gateway/GatewaySessions.hpp"

namespace nerix {

// The sign-in flows of the login, registration and link pages, on top of the raw requests of
// `AuthActionCreators`. Every successful path ends in `completeLogin`.
class LoginFlow {
 public:
  static constexpr std::string_view CHECK_EMAIL = "Check your email";
  static constexpr std::string_view EMAIL_LINK_EXPIRED =
      "Link expired. Your email was likely already verified.";
  static constexpr std::string_view IP_LINK_EXPIRED =
      "Link expired. Your IP address was likely already authorized.";
  static constexpr std::string_view CONTINUE_WITH_SSO = "Continue with SSO";
  static constexpr std::string_view SSO_REQUIRED = "SSO is required to access this workspace.";
  static constexpr std::string_view FAILED_TO_START_SSO = "Failed to start SSO";
  static constexpr std::string_view ADD_ACCOUNT_TEXT =
      "Log in using your browser, then enter the code shown to add the account.";
  static constexpr std::string_view FORGOT_PATH = "/forgot";
  static constexpr std::string_view LOGIN_PATH = "/login";

  // What a password link page (reset, e-mail revert) ends in.
  struct PageOutcome {
    enum class Kind { Redirected, Error, LoggedIn, SecondFactor };
    Kind kind = Kind::Error;
    std::optional<std::string> error;
    std::optional<std::string> redirectedTo;
  };

  // What a link check page (e-mail verification, IP authorisation) shows.
  struct LinkOutcome {
    bool invalidLink = false;  // the address carried no token
    AuthLinkResult result = AuthLinkResult::ServerError;
    std::optional<std::string> message;
  };

  // What a passkey sign-in ended in.
  struct PasskeyOutcome {
    bool completed = false;
    std::optional<std::string> error;
    bool fellBackToBrowser = false;
  };

  // Opens an address in the system browser (the browser login of the desktop hand-off).
  class Browser {
   public:
    virtual ~Browser() = default;
    virtual void openExternal(std::string url) = 0;
  };

  // `navigator` moves the client to a path of its own origin, or to an absolute address (single
  // sign-on); `runtimeConfig` gives the web application's address for the browser login.
  LoginFlow(AuthActionCreators& actions, AccountManager& accounts, AuthenticationStore& auth,
            PlatformAuthenticator& authenticator, AuthRequestSettings settings,
            GatewaySessions& gateway, Navigator& navigator, const RuntimeConfigStore& runtimeConfig,
            Browser& browser, Logger logger = Logger("LoginFlow"));

  // With a user id the account is remembered and made current (`switchToNewAccount`); with a
  // token only, the session starts from it. Either way the gateway session starts.
  boost::asio::awaitable<void> completeLogin(std::string token, std::optional<std::string> userId,
                                             std::optional<AccountUserData> userData = {});
  // After a completed login the login page clears the MFA ticket and goes to the requested path
  // ("/" unless `redirectTo` is a path of this origin).
  void finishOnLoginPage(const std::optional<std::string>& redirectTo);

  // A success completes the login; a second factor sets the MFA ticket (the gateway is not
  // started); an IP authorisation is returned for the IP authorisation screen.
  boost::asio::awaitable<LoginResult> passwordLogin(std::string email, std::string password,
                                                    std::optional<std::string> inviteCode = {},
                                                    std::optional<CaptchaSolution> captcha = {});
  // The IP authorisation screen's poller for `result` (not started); it completes the login.
  std::unique_ptr<IpAuthorizationPoller> ipAuthorizationPoller(const LoginResult& result,
                                                               Scheduler& scheduler);
  boost::asio::awaitable<PasskeyOutcome> passkeyLogin(std::optional<std::string> inviteCode = {});
  // Sends the user to the identity provider; the error text on failure.
  boost::asio::awaitable<std::optional<std::string>> startSso(std::string redirectTo);
  // "Prefer using SSO? Continue with <name>." ("Single Sign-On" without a name).
  static std::string ssoPrompt(const std::optional<std::string>& displayName);

  // The browser login of an added account: "<web app>/login?desktop_handoff=1[&email=…]".
  std::string browserLoginUrl(const std::optional<std::string>& email) const;
  void openBrowserLogin(const std::optional<std::string>& email);

  boost::asio::awaitable<LoginResult> registerAccount(RegistrationForm form,
                                                      std::optional<CaptchaSolution> captcha = {});
  // Never reveals whether the address exists: always "Check your email".
  boost::asio::awaitable<std::string> forgotPassword(std::string email);
  boost::asio::awaitable<PageOutcome> resetPassword(std::optional<std::string> token,
                                                    std::string password, std::string confirmation);
  boost::asio::awaitable<PageOutcome> revertEmail(std::optional<std::string> token,
                                                  std::string password);
  boost::asio::awaitable<LinkOutcome> verifyEmail(std::optional<std::string> token);
  boost::asio::awaitable<LinkOutcome> authorizeIp(std::optional<std::string> token);
  boost::asio::awaitable<AuthLinkResult> resendVerification();

  AuthActionCreators& actions() { return actions_; }
  AuthenticationStore& authentication() { return auth_; }

 private:
  void navigate(std::string target) const;

  AuthActionCreators& actions_;
  AccountManager& accounts_;
  AuthenticationStore& auth_;
  PlatformAuthenticator& authenticator_;
  AuthRequestSettings settings_;
  GatewaySessions& gateway_;
  Navigator& navigator_;
  const RuntimeConfigStore& runtimeConfig_;
  Browser& browser_;
  Logger logger_;
};

}  // namespace nerix
