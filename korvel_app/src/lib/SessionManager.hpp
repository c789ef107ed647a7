#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/AccountStorage.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ChangeNotifier.hpp"
#include "lib/Clock.hpp"
#include "lib/ExclusiveQueue.hpp"
#include "lib/HttpClient.hpp"
#include "lib/Logger.hpp"
#include "lib/SessionAccount.hpp"
#include "lib/SessionEnvironment.hpp"
#include "lib/SessionStateMachine.hpp"

namespace nerix {

// The current session (token and user id of one account on one instance) and the accounts
// remembered on this device. A state machine follows login, the gateway connection, account
// switches and logout; `login`, `switchAccount` and `logout` run one at a time in call order and
// each waits for the initial load first.
//
// Tokens never reach a log line; at rest they are sealed (local storage and account database).
class SessionManager {
 public:
  static constexpr std::int64_t LOGOUT_TIMEOUT_MS = 5000;
  // The gateway's close code for a rejected token.
  static constexpr int AUTHENTICATION_FAILED_CLOSE_CODE = 4004;

  SessionManager(Clock& clock, HttpClient& http, AppStorage& storage, AccountStorage& accounts,
                 SessionEnvironment& environment, Logger logger = Logger("SessionManager"));
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // The initial load: remembered accounts, then "token" and "userId" from local storage. Runs
  // once; later calls wait for the same load. Never throws: a failure is kept in `error()` and
  // the state becomes "error".
  boost::asio::awaitable<void> initialize();

  // Remembers a newly authenticated account and makes it current.
  boost::asio::awaitable<void> login(std::string token, std::string userId,
                                     std::optional<AccountUserData> userData);
  // Makes a remembered account current. Throws "No account found for <id>", "Cannot switch from
  // state: <state>", SessionExpiredError when the account's instance rejects its token (the
  // account is then marked invalid), "No data found for <id>"; on failure the previous account
  // stays current with its runtime configuration.
  boost::asio::awaitable<void> switchAccount(std::string userId);
  // Signs out of the current account: the service is told (a failure is only logged), the account
  // is forgotten and local data is wiped. Does nothing when the state does not allow it.
  boost::asio::awaitable<void> logout();
  boost::asio::awaitable<void> removeAccount(std::string userId);
  boost::asio::awaitable<void> markAccountInvalid(std::string userId);
  boost::asio::awaitable<void> updateAccountUserData(std::string userId, AccountUserData userData);
  // Remembers the current account with the current runtime snapshot and local keys.
  boost::asio::awaitable<void> stashCurrentAccount();
  // Asks the token's own instance (the snapshot's API endpoint, or the current one without a
  // snapshot) for the current user; false when the request fails in any way.
  boost::asio::awaitable<bool> validateToken(std::string token,
                                             std::optional<boost::json::object> instance);

  // Set or clear the session's token and user id, in memory and in local storage.
  void setToken(std::optional<std::string> token);
  void setUserId(std::optional<std::string> userId);
  // Back to "idle" (the "reset" event); token and user id are kept.
  void reset();

  // Gateway hooks; each does nothing when its event is not allowed now.
  void handleConnectionStarted();
  void handleConnectionReady();
  void handleConnectionFailed();
  // 4004 invalidates the session: token and user id are removed from memory and local storage.
  void handleConnectionClosed(int code);

  // Reads.
  SessionState state() const { return machine_.state(); }
  const std::optional<std::string>& token() const { return token_; }
  const std::optional<std::string>& userId() const { return userId_; }
  std::exception_ptr error() const { return error_; }
  bool isInitialized() const { return initialized_; }
  // Newest `lastActive` first (the current account first among equals).
  std::vector<SessionAccount> accounts() const;
  std::optional<SessionAccount> currentAccount() const;
  std::optional<SessionAccount> account(const std::string& userId) const;
  std::uint64_t operationCount() const { return operationCount_; }

  // Derived flags.
  bool isAuthenticated() const { return machine_.isAuthenticated(); }
  bool isConnected() const { return state() == SessionState::Connected; }
  bool isConnecting() const { return state() == SessionState::Connecting; }
  bool isSwitching() const { return state() == SessionState::Switching; }
  bool isLoggingOut() const { return state() == SessionState::LoggingOut; }
  bool isIdle() const { return state() == SessionState::Idle; }
  bool canSwitchAccount() const { return machine_.can(SessionEvent::SwitchAccount); }

  // Observers are told after every change.
  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  boost::asio::awaitable<void> load();
  boost::asio::awaitable<void> waitForInitialLoad();
  boost::asio::awaitable<void> switchInTurn(std::string userId);
  boost::asio::awaitable<void> logoutInTurn();
  boost::asio::awaitable<void> sendLogoutRequest(std::string token);
  bool fire(SessionEvent event);
  void setSession(std::optional<std::string> token, std::optional<std::string> userId);
  boost::json::object takeSnapshot() const;
  void applySnapshot(const boost::json::object& snapshot) const;
  void leaveCurrentAccount() const;

  Clock& clock_;
  HttpClient& http_;
  AppStorage& storage_;
  AccountStorage& accountStorage_;
  SessionEnvironment& environment_;
  Logger logger_;
  SessionStateMachine machine_;
  std::optional<std::string> token_;
  std::optional<std::string> userId_;
  std::exception_ptr error_;
  std::map<std::string, SessionAccount> accounts_;
  std::uint64_t operationCount_ = 0;
  ExclusiveQueue queue_;
  bool initStarted_ = false;
  bool initialized_ = false;
  std::vector<std::function<void()>> initWaiters_;
  ChangeNotifier changes_;
};

}  // namespace nerix
