#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/AuthLinkResult.hpp"
#include "actions/HandoffStatus.hpp"
#include "actions/IpAuthorizationPollResult.hpp"
#include "actions/LoginResult.hpp"
#include "actions/SsoCompletion.hpp"
#include "lib/AbortSignal.hpp"
#include "lib/CaptchaWidget.hpp"
#include "lib/HttpClient.hpp"
#include "lib/Logger.hpp"

namespace nerix {

// How authentication requests describe the client.
struct AuthRequestSettings {
  // Inside the desktop shell the platform header reads "desktop", elsewhere "web".
  bool insideDesktopShell = false;
};

// The service's authentication operations: sign-in with its second factors and IP
// authorisation, passkeys, registration, password and e-mail links, single sign-on and the
// browser hand-off. Every request carries "X-Korvel-Platform" except the hand-off ones, which
// also go without authorisation. Credentials (passwords, codes, tokens, tickets) only travel in
// request bodies and are never logged.
class AuthActionCreators {
 public:
  static constexpr std::string_view PLATFORM_HEADER = "X-Korvel-Platform";
  static constexpr std::string_view CAPTCHA_TOKEN_HEADER = "X-Captcha-Token";
  static constexpr std::string_view CAPTCHA_TYPE_HEADER = "X-Captcha-Type";
  static constexpr std::string_view DEFAULT_CAPTCHA_TYPE = "hcaptcha";

  AuthActionCreators(HttpClient& http, AuthRequestSettings settings,
                     Logger logger = Logger("AuthActionCreators"));

  std::string_view platform() const { return settings_.insideDesktopShell ? "desktop" : "web"; }

  // A 403 IP_AUTHORIZATION_REQUIRED becomes a result instead of an error.
  boost::asio::awaitable<LoginResult> login(std::string email, std::string password,
                                            std::optional<std::string> inviteCode = std::nullopt,
                                            std::optional<CaptchaSolution> captcha = std::nullopt);
  boost::asio::awaitable<LoginResult> loginMfaTotp(std::string code, std::string ticket,
                                                   std::optional<std::string> inviteCode);
  boost::asio::awaitable<void> sendMfaSms(std::string ticket);
  boost::asio::awaitable<LoginResult> loginMfaSms(std::string code, std::string ticket,
                                                  std::optional<std::string> inviteCode);
  boost::asio::awaitable<boost::json::value> mfaWebauthnOptions(std::string ticket);
  boost::asio::awaitable<LoginResult> loginMfaWebauthn(boost::json::value response,
                                                       boost::json::value challenge,
                                                       std::string ticket,
                                                       std::optional<std::string> inviteCode);
  boost::asio::awaitable<boost::json::value> webauthnOptions();
  boost::asio::awaitable<LoginResult> webauthnAuthenticate(boost::json::value response,
                                                           boost::json::value challenge,
                                                           std::optional<std::string> inviteCode);
  // `body` as built by RegistrationForm.
  boost::asio::awaitable<LoginResult> registerAccount(
      boost::json::object body, std::optional<CaptchaSolution> captcha = std::nullopt);
  boost::asio::awaitable<std::vector<std::string>> usernameSuggestions(std::string globalName);
  boost::asio::awaitable<void> forgotPassword(std::string email);
  boost::asio::awaitable<LoginResult> resetPassword(std::string token, std::string password);
  boost::asio::awaitable<LoginResult> revertEmail(std::string token, std::string password);
  // 400 → EXPIRED_TOKEN, any other failure → SERVER_ERROR.
  boost::asio::awaitable<AuthLinkResult> verifyEmail(std::string token);
  // 429 → RATE_LIMITED, any other failure → SERVER_ERROR.
  boost::asio::awaitable<AuthLinkResult> resendVerification();
  boost::asio::awaitable<AuthLinkResult> authorizeIp(std::string token);
  boost::asio::awaitable<void> resendIpAuthorization(std::string ticket);
  boost::asio::awaitable<IpAuthorizationPollResult> pollIpAuthorization(std::string ticket);
  // The identity provider's address to send the user to.
  boost::asio::awaitable<std::string> startSso(std::string redirectTo);
  boost::asio::awaitable<SsoCompletion> completeSso(std::string code, std::string state,
                                                    std::shared_ptr<AbortSignal> signal = nullptr);
  boost::asio::awaitable<std::string> initiateHandoff();
  boost::asio::awaitable<void> completeHandoff(std::string code, std::string token,
                                               std::string userId);
  boost::asio::awaitable<HandoffStatus> handoffStatus(std::string code);

 private:
  struct Call {
    std::string method = "POST";
    std::string url;
    std::optional<boost::json::object> body;
    bool handoff = false;  // no platform header, no authorisation
    std::optional<CaptchaSolution> captcha;
    std::shared_ptr<AbortSignal> signal;
  };

  boost::asio::awaitable<HttpResponse> send(Call call);
  boost::asio::awaitable<AuthLinkResult> linkCheck(Call call, bool resend);

  HttpClient& http_;
  AuthRequestSettings settings_;
  Logger logger_;
};

}  // namespace nerix
