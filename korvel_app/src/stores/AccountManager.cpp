/*
 * Implements the account façade by sequencing session-manager calls with gateway start-up,
 * navigation and push subscription. A switch unsubscribes push before the session changes, then
 * starts the gateway, navigates and resubscribes. Push and remote sign-out failures are caught and
 * only logged, so they never abort a switch or a removal. Removing another account first posts a
 * logout to that account's own instance with its own token, then forgets it; removing the current
 * account goes through `logout` instead. Token generation and removal await
 * `session_.initialize()` first, so account lookups see the loaded list.
 */
#include "stores/AccountManager.hpp"

#include "Endpoints.hpp"
#include "lib/NerixError.hpp"
#include "lib/SessionExpiredError.hpp"

namespace nerix {
namespace {

namespace asio = boost::asio;

// "<apiEndpoint>/v1/auth/logout" on the account's own instance; nullopt without an absolute
// endpoint.
std::optional<std::string> logoutUrlOf(const SessionAccount& account) {
  if (!account.instance) return std::nullopt;
  const auto* endpoint = account.instance->if_contains("apiEndpoint");
  if (!endpoint || !endpoint->is_string()) return std::nullopt;
  std::string url(endpoint->get_string());
  while (!url.empty() && url.back() == '/') url.pop_back();
  // An endpoint without a scheme, such as "/api", counts as not absolute, and the caller falls
  // back to the bare path.
  if (url.find("://") == std::string::npos) return std::nullopt;
  return url + "/v1" + std::string(Endpoints::AUTH_LOGOUT);
}

}  // namespace

AccountManager::AccountManager(SessionManager& session, HttpClient& http, GatewaySessions& gateway,
                               Navigator& navigator, PushNotifications& push, Logger logger)
    : session_(session),
      http_(http),
      gateway_(gateway),
      navigator_(navigator),
      push_(push),
      logger_(std::move(logger)) {}

void AccountManager::startGateway(const std::optional<std::string>& token) const {
  gateway_.startSession(token);
}

void AccountManager::navigate(std::string_view path) const {
  navigator_.navigate(std::string(path));
}

asio::awaitable<void> AccountManager::unsubscribePush() {
  // The exception is captured rather than rethrown, so a push failure cannot stop the account
  // switch that follows.
  std::exception_ptr failure;
  try {
    co_await push_.unsubscribe();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) logger_.warn("Failed to unsubscribe from push before switching:", failure);
}

asio::awaitable<void> AccountManager::resubscribePush() {
  // Without push permission there is nothing to subscribe to.
  if (!push_.permitted()) co_return;
  std::exception_ptr failure;
  try {
    co_await push_.subscribe();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) logger_.warn("Failed to subscribe to push after switching:", failure);
}

asio::awaitable<void> AccountManager::bootstrap() {
  co_await session_.initialize();
}

asio::awaitable<void> AccountManager::switchToAccount(std::string userId) {
  // This runs before `switchAccount`, while the previous account is still current.
  co_await unsubscribePush();
  co_await session_.switchAccount(std::move(userId));
  // The token is read after the switch, so it belongs to the newly current account and may be
  // nullopt.
  startGateway(session_.token());
  navigate(HOME_PATH);
  co_await resubscribePush();
}

asio::awaitable<void> AccountManager::switchToNewAccount(std::string userId, std::string token,
                                                         std::optional<AccountUserData> userData,
                                                         bool skipNavigation) {
  // `token` is not moved here because the same value starts the gateway on the next line.
  co_await session_.login(token, std::move(userId), std::move(userData));
  startGateway(token);
  if (!skipNavigation) navigate(HOME_PATH);
  co_await resubscribePush();
}

asio::awaitable<AccountCredentials> AccountManager::generateTokenForAccount(std::string userId) {
  co_await session_.initialize();
  const auto account = session_.account(userId);
  if (!account) throw NotFoundError("No account found for " + userId);
  if (!co_await session_.validateToken(account->token, account->instance)) {
    // The account is marked invalid before the throw, so the stored list reflects the rejection
    // even if the caller ignores the error.
    co_await session_.markAccountInvalid(userId);
    throw SessionExpiredError();
  }
  co_return AccountCredentials{account->token, account->userId};
}

asio::awaitable<void> AccountManager::signOutRemotely(const SessionAccount& account) {
  HttpRequestOptions request;
  request.method = "POST";
  const auto url = logoutUrlOf(account);
  // Without an absolute endpoint, the request goes to the bare logout path.
  request.url = url ? *url : std::string(Endpoints::AUTH_LOGOUT);
  // The account's own token, never the session's.
  request.skipAuth = true;
  request.headers.emplace_back("Authorization", account.token);
  request.timeout = SIGN_OUT_TIMEOUT_MS;
  request.retries = 0;
  std::exception_ptr failure;
  try {
    co_await http_.request(std::move(request));
  } catch (...) {
    failure = std::current_exception();
  }
  // The failure is only logged, so the account is still removed locally afterwards.
  if (failure) logger_.warn("Failed to sign out of the stored account:", failure);
}

asio::awaitable<void> AccountManager::removeStoredAccount(std::string userId) {
  co_await session_.initialize();
  // The current account is logged out instead of being removed, and `co_return` keeps it from also
  // going through the removal path below.
  if (session_.userId() && *session_.userId() == userId) {
    co_await logout();
    co_return;
  }
  // For an unknown id, no remote sign-out is attempted, but `removeAccount` is still called.
  if (const auto account = session_.account(userId)) co_await signOutRemotely(*account);
  co_await session_.removeAccount(std::move(userId));
}

asio::awaitable<void> AccountManager::updateAccountUserData(std::string userId,
                                                            AccountUserData userData) {
  co_await session_.updateAccountUserData(std::move(userId), std::move(userData));
}

asio::awaitable<void> AccountManager::logout() {
  co_await session_.logout();
  navigate(LOGIN_PATH);
}

asio::awaitable<void> AccountManager::stashCurrentAccount() {
  co_await session_.stashCurrentAccount();
}

asio::awaitable<void> AccountManager::markAccountAsInvalid(std::string userId) {
  co_await session_.markAccountInvalid(std::move(userId));
}

}  // namespace nerix
