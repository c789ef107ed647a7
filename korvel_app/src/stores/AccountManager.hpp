#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/HttpClient.hpp"
#include "lib/Logger.hpp"
#include "lib/Navigator.hpp"
#include "lib/SessionManager.hpp"
#include "stores/PushNotifications.hpp"
#include "stores/gateway/GatewaySessions.hpp"

namespace nerix {

// The credentials of a remembered account whose token its instance still accepts.
struct AccountCredentials {
  std::string token;
  std::string userId;
};

// The façade the user interface (and the command line) uses over the session layer: switch to a
// remembered account, add one, sign out of one, log out.
class AccountManager {
 public:
  static constexpr std::string_view HOME_PATH = "/channels/@me";
  static constexpr std::string_view LOGIN_PATH = "/login";
  static constexpr std::int64_t SIGN_OUT_TIMEOUT_MS = 5000;

  AccountManager(SessionManager& session, HttpClient& http, GatewaySessions& gateway,
                 Navigator& navigator, PushNotifications& push,
                 Logger logger = Logger("AccountManager"));
  AccountManager(const AccountManager&) = delete;
  AccountManager& operator=(const AccountManager&) = delete;

  // Start-up: the session's initial load.
  boost::asio::awaitable<void> bootstrap();
  // Makes a remembered account current, starts its gateway session and goes home. Throws what
  // `SessionManager::switchAccount` throws (SessionExpiredError for a rejected token).
  boost::asio::awaitable<void> switchToAccount(std::string userId);
  // Remembers a newly signed-in account, makes it current, starts its gateway session and goes
  // home unless `skipNavigation`.
  boost::asio::awaitable<void> switchToNewAccount(std::string userId, std::string token,
                                                  std::optional<AccountUserData> userData,
                                                  bool skipNavigation = false);
  // The remembered account's credentials once its instance accepted the token; throws "No
  // account found for <id>" or SessionExpiredError (the account is then marked invalid).
  boost::asio::awaitable<AccountCredentials> generateTokenForAccount(std::string userId);
  // Signs out of another remembered account: its instance is told (5000 ms, no retries; a
  // failure is only logged) and the account is forgotten. The current account is logged out.
  boost::asio::awaitable<void> removeStoredAccount(std::string userId);
  boost::asio::awaitable<void> updateAccountUserData(std::string userId, AccountUserData userData);
  // Logs the current account out, then goes to "/login".
  boost::asio::awaitable<void> logout();
  boost::asio::awaitable<void> stashCurrentAccount();
  boost::asio::awaitable<void> markAccountAsInvalid(std::string userId);

  // Reads.
  const std::optional<std::string>& currentUserId() const { return session_.userId(); }
  std::optional<SessionAccount> currentAccount() const { return session_.currentAccount(); }
  // Newest first.
  std::vector<SessionAccount> orderedAccounts() const { return session_.accounts(); }
  bool isSwitching() const { return session_.isSwitching(); }
  bool isLoading() const { return session_.isLoggingOut() || session_.isSwitching(); }
  bool canSwitchAccounts() const { return session_.canSwitchAccount(); }

  SessionManager& session() { return session_; }

 private:
  boost::asio::awaitable<void> unsubscribePush();
  boost::asio::awaitable<void> resubscribePush();
  boost::asio::awaitable<void> signOutRemotely(const SessionAccount& account);
  void startGateway(const std::optional<std::string>& token) const;
  void navigate(std::string_view path) const;

  SessionManager& session_;
  HttpClient& http_;
  GatewaySessions& gateway_;
  Navigator& navigator_;
  PushNotifications& push_;
  Logger logger_;
};

}  // namespace nerix
