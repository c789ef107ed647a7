/*
 * Runs the sign-in page flows on top of the requests of `AuthActionCreators`. Each flow sends a
 * request and turns its answer or failure into a value the page shows. When the answer carries a
 * session token, the flow hands off to `completeLogin`, which either switches to a remembered
 * account or starts the session in the authentication store and the gateway. A second-factor
 * answer stores the MFA ticket instead. Failures are caught into an `exception_ptr` and handled
 * after the catch block, because C++ does not allow `co_await` inside a handler.
 */
#include "actions/LoginFlow.hpp"

#include "actions/RedirectUtils.hpp"
#include "lib/HttpResponseError.hpp"
#include "lib/NerixError.hpp"
#include "lib/UrlEncoding.hpp"

namespace nerix {
namespace {

namespace asio = boost::asio;

// The user dismissed the authenticator or the operation was cancelled.
bool isDismissal(const std::exception_ptr& error) {
  // Rethrowing is how the exception's type is matched: `NotAllowedError` and `AbortError` count as
  // a dismissal, and anything else does not.
  try {
    std::rethrow_exception(error);
  } catch (const NotAllowedError&) {
    return true;
  } catch (const AbortError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The text a page shows for a failed request: the service's message when it sent one.
std::string messageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const HttpResponseError& e) {
    // Uses the service's message from the response body, or `what()` when the body carried none.
    return e.bodyMessage().value_or(e.what());
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace

LoginFlow::LoginFlow(AuthActionCreators& actions, AccountManager& accounts,
                     AuthenticationStore& auth, PlatformAuthenticator& authenticator,
                     AuthRequestSettings settings, GatewaySessions& gateway, Navigator& navigator,
                     const RuntimeConfigStore& runtimeConfig, Browser& browser, Logger logger)
    : actions_(actions),
      accounts_(accounts),
      auth_(auth),
      authenticator_(authenticator),
      settings_(settings),
      gateway_(gateway),
      navigator_(navigator),
      runtimeConfig_(runtimeConfig),
      browser_(browser),
      logger_(std::move(logger)) {}

void LoginFlow::navigate(std::string target) const {
  navigator_.navigate(std::move(target));
}

asio::awaitable<void> LoginFlow::completeLogin(std::string token, std::optional<std::string> userId,
                                               std::optional<AccountUserData> userData) {
  // An empty user id is treated like a missing one, so it takes the token-only path below.
  if (userId && !userId->empty()) {
    co_await accounts_.switchToNewAccount(std::move(*userId), std::move(token),
                                          std::move(userData));
    co_return;
  }
  logger_.info("Starting new session");
  // The token is read here before the next line moves it into the gateway. Swapping the two lines
  // would hand the store a moved-from string.
  auth_.handleSessionStart(token);
  gateway_.startSession(std::move(token));
}

void LoginFlow::finishOnLoginPage(const std::optional<std::string>& redirectTo) {
  auth_.handleMfaTicketClear();
  navigate(RedirectUtils::sameOriginPath(redirectTo));
}

asio::awaitable<LoginResult> LoginFlow::passwordLogin(std::string email, std::string password,
                                                      std::optional<std::string> inviteCode,
                                                      std::optional<CaptchaSolution> captcha) {
  auto result = co_await actions_.login(std::move(email), std::move(password),
                                        std::move(inviteCode), std::move(captcha));
  // No session exists yet in this case. The caller builds `ipAuthorizationPoller` from this
  // result.
  if (result.isIpAuthorizationRequired()) co_return result;
  if (result.isMfa()) {
    auth_.handleMfaTicketSet(result.ticket, result.methods);
    co_return result;
  }
  // `userId` can be empty when the answer had no `user_id`, and then the session starts from the
  // token alone.
  co_await completeLogin(result.token, result.userId);
  co_return result;
}

std::unique_ptr<IpAuthorizationPoller> LoginFlow::ipAuthorizationPoller(const LoginResult& result,
                                                                        Scheduler& scheduler) {
  // The lambdas hold a reference to `actions_`, and the completion lambda holds `this`, so the
  // poller must not outlive this `LoginFlow`.
  auto& actions = actions_;
  return std::make_unique<IpAuthorizationPoller>(
      scheduler, [&actions, ticket = result.ticket] { return actions.pollIpAuthorization(ticket); },
      [&actions, ticket = result.ticket] { return actions.resendIpAuthorization(ticket); },
      [this](IpAuthorizationPollResult approved) {
        // This dereferences `approved.token`, so an approved poll result must carry a token.
        return completeLogin(*approved.token, approved.userId);
      },
      result.resendAvailableIn);
}

asio::awaitable<LoginFlow::PasskeyOutcome> LoginFlow::passkeyLogin(
    std::optional<std::string> inviteCode) {
  PasskeyOutcome outcome;
  // Without an authenticator there is nothing to fall back from: the user is told so.
  if (!authenticator_.isSupported()) {
    outcome.error = std::string(PlatformAuthenticator::UNAVAILABLE_MESSAGE);
    co_return outcome;
  }
  std::exception_ptr failure;
  try {
    auto options = co_await actions_.webauthnOptions();
    const auto* object = options.if_object();
    const auto* challenge = object ? object->if_contains("challenge") : nullptr;
    // The challenge is checked and copied before `options` is moved into the authenticator,
    // because it is sent back alongside the response.
    if (!challenge) throw ProtocolError("Passkey options without a challenge");
    const auto challengeValue = *challenge;
    auto response = co_await authenticator_.authenticate(std::move(options));
    const auto result =
        co_await actions_.webauthnAuthenticate(std::move(response), challengeValue, inviteCode);
    co_await completeLogin(result.token, result.userId);
    outcome.completed = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return outcome;
  // A dismissal returns with `completed` false and no error, so the page shows nothing.
  if (isDismissal(failure)) co_return outcome;
  logger_.error("Passkey login failed", failure);
  outcome.error = messageOf(failure);
  // Inside the desktop shell a failed passkey also opens the browser login, with no e-mail filled
  // in.
  if (settings_.insideDesktopShell) {
    openBrowserLogin(std::nullopt);
    outcome.fellBackToBrowser = true;
  }
  co_return outcome;
}

asio::awaitable<std::optional<std::string>> LoginFlow::startSso(std::string redirectTo) {
  std::string url;
  std::exception_ptr failure;
  try {
    url = co_await actions_.startSso(RedirectUtils::sameOriginPath(redirectTo));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger_.error(FAILED_TO_START_SSO, failure);
    // The page gets the fixed text, not the service's message; the details only go to the log.
    co_return std::string(FAILED_TO_START_SSO);
  }
  // On success the client leaves for the provider's absolute address, and `nullopt` means there is
  // no error to show.
  navigate(std::move(url));
  co_return std::nullopt;
}

std::string LoginFlow::ssoPrompt(const std::optional<std::string>& displayName) {
  // An empty name counts as no name. "Corp ID" gives "Prefer using SSO? Continue with Corp ID."
  const auto name = displayName && !displayName->empty() ? *displayName : "Single Sign-On";
  return "Prefer using SSO? Continue with " + name + ".";
}

std::string LoginFlow::browserLoginUrl(const std::optional<std::string>& email) const {
  auto base = runtimeConfig_.webAppBaseUrl();
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto url = base + std::string(LOGIN_PATH) + "?desktop_handoff=1";
  // The address is form-encoded so characters such as '+' or '&' survive in the query.
  if (email && !email->empty()) url += "&email=" + formEncode(*email);
  return url;
}

void LoginFlow::openBrowserLogin(const std::optional<std::string>& email) {
  browser_.openExternal(browserLoginUrl(email));
}

asio::awaitable<LoginResult> LoginFlow::registerAccount(RegistrationForm form,
                                                        std::optional<CaptchaSolution> captcha) {
  auto body = form.body();
  // There is no try here: a failed registration reaches the caller as an exception.
  auto result = co_await actions_.registerAccount(std::move(body), std::move(captcha));
  co_await completeLogin(result.token, result.userId);
  co_return result;
}

asio::awaitable<std::string> LoginFlow::forgotPassword(std::string email) {
  std::exception_ptr failure;
  try {
    co_await actions_.forgotPassword(std::move(email));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The failure is only logged, and the same text is returned either way.
    logger_.warn("Password reset request failed, but returning success to user", failure);
  }
  co_return std::string(CHECK_EMAIL);
}

asio::awaitable<LoginFlow::PageOutcome> LoginFlow::resetPassword(std::optional<std::string> token,
                                                                 std::string password,
                                                                 std::string confirmation) {
  PageOutcome outcome;
  // Without a token there is nothing to reset. The outcome and the navigation both point to the
  // forgot page.
  if (!token || token->empty()) {
    outcome.kind = PageOutcome::Kind::Redirected;
    outcome.redirectedTo = std::string(FORGOT_PATH);
    navigate(std::string(FORGOT_PATH));
    co_return outcome;
  }
  // A mismatch is caught locally, before any request is sent.
  if (password != confirmation) {
    outcome.error = std::string(RegistrationForm::PASSWORDS_DO_NOT_MATCH);
    co_return outcome;
  }
  std::exception_ptr failure;
  LoginResult result;
  try {
    result = co_await actions_.resetPassword(std::move(*token), std::move(password));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger_.warn("Password reset failed:", failure);
    outcome.error = messageOf(failure);
    co_return outcome;
  }
  // A reset can still ask for a second factor. The ticket is stored, and the login page is opened
  // to collect it.
  if (result.isMfa()) {
    auth_.handleMfaTicketSet(result.ticket, result.methods);
    outcome.kind = PageOutcome::Kind::SecondFactor;
    outcome.redirectedTo = std::string(LOGIN_PATH);
    navigate(std::string(LOGIN_PATH));
    co_return outcome;
  }
  // `kind` stays `Error`, its default, until the login has completed here.
  co_await completeLogin(result.token, result.userId);
  outcome.kind = PageOutcome::Kind::LoggedIn;
  co_return outcome;
}

asio::awaitable<LoginFlow::PageOutcome> LoginFlow::revertEmail(std::optional<std::string> token,
                                                               std::string password) {
  PageOutcome outcome;
  // An e-mail revert without a token goes to the login page instead of the forgot page.
  if (!token || token->empty()) {
    outcome.kind = PageOutcome::Kind::Redirected;
    outcome.redirectedTo = std::string(LOGIN_PATH);
    navigate(std::string(LOGIN_PATH));
    co_return outcome;
  }
  std::exception_ptr failure;
  LoginResult result;
  try {
    result = co_await actions_.revertEmail(std::move(*token), std::move(password));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger_.warn("E-mail revert failed:", failure);
    outcome.error = messageOf(failure);
    co_return outcome;
  }
  co_await completeLogin(result.token, result.userId);
  outcome.kind = PageOutcome::Kind::LoggedIn;
  co_return outcome;
}

asio::awaitable<LoginFlow::LinkOutcome> LoginFlow::verifyEmail(std::optional<std::string> token) {
  LinkOutcome outcome;
  if (!token || token->empty()) {
    outcome.invalidLink = true;
    co_return outcome;
  }
  // There is no try here: anything this request throws reaches the caller.
  outcome.result = co_await actions_.verifyEmail(std::move(*token));
  // Only an expired link gets a text, and every other result leaves `message` empty.
  if (outcome.result == AuthLinkResult::ExpiredToken) {
    outcome.message = std::string(EMAIL_LINK_EXPIRED);
  }
  co_return outcome;
}

asio::awaitable<LoginFlow::LinkOutcome> LoginFlow::authorizeIp(std::optional<std::string> token) {
  LinkOutcome outcome;
  if (!token || token->empty()) {
    outcome.invalidLink = true;
    co_return outcome;
  }
  outcome.result = co_await actions_.authorizeIp(std::move(*token));
  // As with e-mail verification, only an expired link sets a message.
  if (outcome.result == AuthLinkResult::ExpiredToken)
    outcome.message = std::string(IP_LINK_EXPIRED);
  co_return outcome;
}

asio::awaitable<AuthLinkResult> LoginFlow::resendVerification() {
  co_return co_await actions_.resendVerification();
}

}  // namespace nerix
