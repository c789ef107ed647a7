/*
 * Manages the remembered accounts and the current session. Accounts live in an in-memory map
 * mirrored to AccountStorage, while the current token and user id are mirrored to AppStorage under
 * the TOKEN and USER_ID keys. State changes go through machine_, and observers learn of them
 * through changes_.notifyChanged. login, switchAccount and logout first take a turn from queue_
 * and then await initialize, so they run one at a time and only after the initial load. The
 * environment supplies the runtime snapshot, which is stashed with an account and reapplied when
 * switching to it or rolling a failed switch back.
 */
#include "lib/SessionManager.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "Endpoints.hpp"
#include "lib/LocalDataWipe.hpp"
#include "lib/NerixError.hpp"
#include "lib/SessionExpiredError.hpp"
#include "lib/StorageKeys.hpp"

namespace nerix {
namespace {

namespace asio = boost::asio;

// Local storage values that mean "nothing" (left behind by clients that stored absent values as
// text).
std::optional<std::string> readPresent(const AppStorage& storage, std::string_view key) {
  auto value = storage.getItem(key);
  // For example, a stored "null" or "undefined" token counts as no token, so load fires NoToken
  // instead of starting a session with it.
  if (!value || value->empty() || *value == "undefined" || *value == "null") return std::nullopt;
  return value;
}

std::optional<std::string> absoluteApiEndpoint(const std::optional<boost::json::object>& instance) {
  if (!instance) return std::nullopt;
  const auto* endpoint = instance->if_contains("apiEndpoint");
  if (!endpoint || !endpoint->is_string()) return std::nullopt;
  // Trailing slashes are stripped so validateToken's appended path gets no double slash. For
  // example, "/api/" becomes "/api" and then, lacking "://", yields nullopt.
  std::string url(endpoint->get_string());
  while (!url.empty() && url.back() == '/') url.pop_back();
  // A path-only endpoint belongs to whatever origin the client runs on: use the current one.
  if (url.find("://") == std::string::npos) return std::nullopt;
  return url;
}

}  // namespace

SessionManager::SessionManager(Clock& clock, HttpClient& http, AppStorage& storage,
                               AccountStorage& accounts, SessionEnvironment& environment,
                               Logger logger)
    : clock_(clock),
      http_(http),
      storage_(storage),
      accountStorage_(accounts),
      environment_(environment),
      logger_(std::move(logger)) {}

bool SessionManager::fire(SessionEvent event) {
  return machine_.fire(event, logger_);
}

boost::json::object SessionManager::takeSnapshot() const {
  return environment_.takeRuntimeSnapshot();
}

void SessionManager::applySnapshot(const boost::json::object& snapshot) const {
  environment_.applyRuntimeSnapshot(snapshot);
}

// Called by switchInTurn before the new account's snapshot is applied, and by logout after the
// local wipe.
void SessionManager::leaveCurrentAccount() const {
  environment_.closeAllLayers();
  environment_.logoutGateway();
  environment_.clearSudoToken();
}

// Updates memory and local storage together but notifies no one; callers notify on their own.
// Storage writes can throw, which is why handleConnectionClosed guards its call.
void SessionManager::setSession(std::optional<std::string> token,
                                std::optional<std::string> userId) {
  token_ = std::move(token);
  userId_ = std::move(userId);
  if (token_) {
    storage_.setItem(StorageKeys::TOKEN, *token_);
  } else {
    storage_.removeItem(StorageKeys::TOKEN);
  }
  if (userId_) {
    storage_.setItem(StorageKeys::USER_ID, *userId_);
  } else {
    storage_.removeItem(StorageKeys::USER_ID);
  }
}

// Keeps the current user id and replaces only the token.
void SessionManager::setToken(std::optional<std::string> token) {
  setSession(std::move(token), userId_);
  changes_.notifyChanged();
}

void SessionManager::setUserId(std::optional<std::string> userId) {
  setSession(token_, std::move(userId));
  changes_.notifyChanged();
}

void SessionManager::reset() {
  fire(SessionEvent::Reset);
  changes_.notifyChanged();
}

// --- initial load ---

asio::awaitable<void> SessionManager::initialize() {
  if (initialized_) co_return;
  // A second caller arriving while the first load is still running waits for it instead of loading
  // twice.
  if (initStarted_) {
    co_await waitForInitialLoad();
    co_return;
  }
  initStarted_ = true;
  // load catches failures from its steps and records them in error_, so a failed load still ends
  // with initialized_ set and the waiters released.
  co_await load();
  initialized_ = true;
  // The waiters are moved out before they run. Each one only posts its completion, so the waiting
  // coroutines resume after this loop, not inside it.
  auto waiters = std::move(initWaiters_);
  for (auto& waiter : waiters) waiter();
  changes_.notifyChanged();
}

// Not a coroutine: the waiter is registered by a plain operation.
asio::awaitable<void> SessionManager::waitForInitialLoad() {
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        // Holding the move-only completion handler behind a shared_ptr keeps the completion lambda
        // copyable.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        // Completion is posted to the handler's executor rather than called directly, so the
        // waiting coroutine never resumes on the caller's stack.
        auto complete = [shared, executor] { asio::post(executor, [shared] { (*shared)(); }); };
        // If initialization finished before the wait began, the wait completes at once, still
        // through post.
        if (initialized_) {
          complete();
        } else {
          initWaiters_.push_back(std::move(complete));
        }
      },
      asio::use_awaitable);
}

asio::awaitable<void> SessionManager::load() {
  // Only a machine that still accepts Initialize loads; otherwise the accounts and session already
  // in memory are kept.
  if (!machine_.can(SessionEvent::Initialize)) {
    logger_.debug("Session already started; skipping the initial load");
    co_return;
  }
  std::exception_ptr failure;
  try {
    fire(SessionEvent::Initialize);
    const auto stored = co_await accountStorage_.getAllAccounts();
    for (const auto& account : stored) {
      // An account stored without a token can't be signed in with. It is left out of the in-memory
      // map, though nothing removes it from storage.
      if (account.token.empty()) {
        logger_.warn("Skipping stored account for " + account.userId + " because token is missing");
        continue;
      }
      // Accounts are keyed by user id; if storage returns the same id twice, the later record
      // wins.
      accounts_.insert_or_assign(
          account.userId, SessionAccount{account.userId, account.token, account.userData,
                                         account.lastActive, account.instance, account.isValid});
    }
    auto token = readPresent(storage_, StorageKeys::TOKEN);
    auto userId = readPresent(storage_, StorageKeys::USER_ID);
    if (token) {
      // Without a user id the session still starts; the gateway's READY brings the id.
      token_ = std::move(token);
      userId_ = std::move(userId);
      fire(SessionEvent::TokenLoaded);
    } else {
      fire(SessionEvent::NoToken);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger_.error("Failed to initialize the session:", failure);
    error_ = failure;
    // Error is entered directly rather than through an event. The exception stays in error_ until
    // logout clears it.
    machine_.enter(SessionState::Error);
  }
}

// --- login ---

asio::awaitable<void> SessionManager::login(std::string token, std::string userId,
                                            std::optional<AccountUserData> userData) {
  // The turn is held until the coroutine ends, so another queued operation can't interleave with
  // the stash and the session update.
  const auto turn = co_await queue_.acquire();
  co_await initialize();
  ++operationCount_;
  auto snapshot = takeSnapshot();
  // The account is stashed before the session changes, so if stashing throws, neither storage nor
  // memory points at the new account.
  co_await accountStorage_.stashAccountData(userId, token, userData, snapshot);
  setSession(token, userId);
  // Any existing entry for this user is replaced; the new one counts as just active and valid.
  accounts_.insert_or_assign(userId, SessionAccount{userId, token, std::move(userData),
                                                    clock_.nowMs(), std::move(snapshot), true});
  // A login while already authenticated only swaps the session and fires no event.
  if (state() != SessionState::Authenticated && machine_.can(SessionEvent::TokenLoaded)) {
    fire(SessionEvent::TokenLoaded);
  }
  changes_.notifyChanged();
}

// --- token validation ---

asio::awaitable<bool> SessionManager::validateToken(std::string token,
                                                    std::optional<boost::json::object> instance) {
  HttpRequestOptions request;
  request.method = "GET";
  const auto endpoint = absoluteApiEndpoint(instance);
  // An absolute endpoint gets "/v1" and the user endpoint appended, so the check goes to the
  // account's own instance; otherwise the relative user endpoint is used.
  request.url = endpoint ? *endpoint + "/v1" + std::string(Endpoints::USER_ME)
                         : std::string(Endpoints::USER_ME);
  // The token goes to its own instance only, and the session's own token stays out.
  request.skipAuth = true;
  // The header carries the token as it is, with no scheme word in front.
  request.headers.emplace_back("Authorization", std::move(token));
  std::exception_ptr failure;
  try {
    co_await http_.request(std::move(request));
  } catch (...) {
    failure = std::current_exception();
  }
  // Whatever exception the request throws counts as a rejection, so in switchInTurn an unreachable
  // instance also marks the account invalid.
  if (!failure) co_return true;
  logger_.info("Stored token was rejected:", failure);
  co_return false;
}

// --- switching ---

asio::awaitable<void> SessionManager::switchAccount(std::string userId) {
  const auto turn = co_await queue_.acquire();
  co_await initialize();
  co_await switchInTurn(std::move(userId));
}

asio::awaitable<void> SessionManager::switchInTurn(std::string userId) {
  ++operationCount_;
  // Switching to the current account does nothing more, though it still counts as an operation.
  if (userId_ && *userId_ == userId) co_return;
  const auto found = accounts_.find(userId);
  if (found == accounts_.end()) throw NotFoundError("No account found for " + userId);
  if (!canSwitchAccount()) {
    throw InvalidStateError("Cannot switch from state: " + std::string(toString(state())));
  }
  // A copy, because the map entry can change or disappear while the coroutine waits.
  const auto target = found->second;
  fire(SessionEvent::SwitchAccount);
  changes_.notifyChanged();
  const auto snapshot = takeSnapshot();
  // The keys the current account has now, put back if the switch fails after replacing them.
  std::vector<std::pair<std::string, std::string>> previousKeys;
  // Only keys that LocalDataWipe treats as account-managed are saved, and only those that can be
  // read now.
  for (const auto& key : storage_.keys()) {
    if (!LocalDataWipe::isAccountManagedKey(key)) continue;
    if (const auto* value = storage_.findItem(key)) previousKeys.emplace_back(key, *value);
  }
  bool keysReplaced = false;
  std::optional<boost::json::object> instance;
  std::optional<AccountUserData> userData;

  std::exception_ptr failure;
  try {
    // The current account is stashed first so its latest instance is kept. If this fails, nothing
    // has been replaced yet, and the rollback only reapplies the snapshot.
    if (token_ && userId_) {
      const auto current = accounts_.find(*userId_);
      const auto currentData =
          current != accounts_.end() ? current->second.userData : std::optional<AccountUserData>();
      co_await accountStorage_.stashAccountData(*userId_, *token_, currentData, snapshot);
      if (current != accounts_.end()) {
        current->second.lastActive = clock_.nowMs();
        current->second.instance = snapshot;
      }
    }

    // A rejected token marks the account invalid and fails the switch with SessionExpiredError;
    // local keys stay untouched in that case.
    if (!co_await validateToken(target.token, target.instance)) {
      co_await markAccountInvalid(userId);
      throw SessionExpiredError();
    }

    // Set before restoring, since local keys are treated as possibly replaced once
    // restoreAccountData has been called, even if it throws or finds no record.
    keysReplaced = true;
    const auto record = co_await accountStorage_.restoreAccountData(userId);
    if (!record) throw NotFoundError("No data found for " + userId);

    // The instance comes from the stored record, else the in-memory account, else the current
    // snapshot, so applySnapshot always gets an object.
    instance = record->instance ? record->instance
                                : (target.instance ? target.instance : std::optional(snapshot));
    // The current account's dialogs, gateway session and sudo token are dropped before the client
    // points at the new instance.
    leaveCurrentAccount();
    applySnapshot(*instance);

    setSession(target.token, userId);
    userData = record->userData ? record->userData : target.userData;
    // operator[] recreates the entry if it was removed while the coroutine waited.
    auto& entry = accounts_[userId];
    entry.userId = userId;
    entry.token = target.token;
    entry.userData = userData;
    entry.lastActive = clock_.nowMs();
    entry.instance = instance;
    entry.isValid = true;
    fire(SessionEvent::SwitchComplete);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger_.error("Failed to switch account", failure);
    // Local keys are put back only once they may have been replaced; the previous instance is
    // reapplied on every failure.
    if (keysReplaced) {
      try {
        LocalDataWipe::replaceAccountManagedKeys(storage_, previousKeys);
      } catch (const NerixError& error) {
        logger_.error("Could not put the previous account's local data back:", error);
      }
    }
    applySnapshot(snapshot);
    fire(SessionEvent::SwitchFailed);
    changes_.notifyChanged();
    // After the rollback, the caller still receives the original error.
    std::rethrow_exception(failure);
  }
  changes_.notifyChanged();

  // The switch is done: a failure to remember the final data must not undo it.
  std::exception_ptr stashFailure;
  try {
    // Stashed with the chosen instance and user data, so a later restore finds what is in use now.
    co_await accountStorage_.stashAccountData(userId, target.token, userData, instance);
  } catch (...) {
    stashFailure = std::current_exception();
  }
  if (stashFailure) logger_.warn("Failed to stash the account after switching:", stashFailure);
}

// --- logout ---

asio::awaitable<void> SessionManager::logout() {
  const auto turn = co_await queue_.acquire();
  co_await initialize();
  co_await logoutInTurn();
}

// The request gets LOGOUT_TIMEOUT_MS and no retries, and its failure is only logged, so logout
// continues locally whatever the service answers.
asio::awaitable<void> SessionManager::sendLogoutRequest(std::string token) {
  HttpRequestOptions request;
  request.method = "POST";
  request.url = std::string(Endpoints::AUTH_LOGOUT);
  request.skipAuth = true;
  request.headers.emplace_back("Authorization", std::move(token));
  request.timeout = LOGOUT_TIMEOUT_MS;
  request.retries = 0;
  std::exception_ptr failure;
  try {
    co_await http_.request(std::move(request));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) logger_.warn("Logout request failed", failure);
}

asio::awaitable<void> SessionManager::logoutInTurn() {
  ++operationCount_;
  // A logout in a state that doesn't allow it changes nothing and sends no notification.
  if (!machine_.can(SessionEvent::Logout)) co_return;
  fire(SessionEvent::Logout);
  changes_.notifyChanged();
  std::exception_ptr unexpected;
  try {
    // Without a token there is no session on the service to end.
    if (token_) co_await sendLogoutRequest(*token_);
    if (userId_) {
      std::exception_ptr deleteFailure;
      try {
        // A failed delete is only logged, so the local wipe still runs.
        co_await accountStorage_.deleteAccount(*userId_);
      } catch (...) {
        deleteFailure = std::current_exception();
      }
      if (deleteFailure) logger_.error("Failed to delete account", deleteFailure);
    }
    LocalDataWipe::wipeForLogout(storage_);
    leaveCurrentAccount();
  } catch (...) {
    unexpected = std::current_exception();
  }
  // After an unexpected failure, at least the stored token and user id are removed, since the wipe
  // may not have run.
  if (unexpected) {
    logger_.error("Logout failed", unexpected);
    // Whatever else failed, the credentials must not stay behind.
    try {
      storage_.removeItem(StorageKeys::TOKEN);
      storage_.removeItem(StorageKeys::USER_ID);
    } catch (const NerixError& error) {
      logger_.error("Could not remove the session from local storage:", error);
    }
  }
  // Whether or not the steps above failed, the account leaves the in-memory list, the session is
  // cleared and any stored error is dropped before LogoutComplete.
  if (userId_) accounts_.erase(*userId_);
  token_.reset();
  userId_.reset();
  error_ = nullptr;
  fire(SessionEvent::LogoutComplete);
  changes_.notifyChanged();
}

// --- accounts ---

asio::awaitable<void> SessionManager::removeAccount(std::string userId) {
  // Storage is deleted first; if that throws, memory still has the account.
  co_await accountStorage_.deleteAccount(userId);
  accounts_.erase(userId);
  // Removing the current account clears only the in-memory token and user id; the stored session
  // keys and the state machine stay as they are.
  if (userId_ && *userId_ == userId) {
    token_.reset();
    userId_.reset();
  }
  changes_.notifyChanged();
}

asio::awaitable<void> SessionManager::markAccountInvalid(std::string userId) {
  // Memory changes first, so the account shows as invalid even when the storage update fails,
  // which is only logged.
  if (const auto it = accounts_.find(userId); it != accounts_.end()) {
    it->second.isValid = false;
    changes_.notifyChanged();
  }
  std::exception_ptr failure;
  try {
    co_await accountStorage_.updateAccountValidity(userId, false);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) logger_.warn("Failed to mark the account invalid in storage:", failure);
}

asio::awaitable<void> SessionManager::updateAccountUserData(std::string userId,
                                                            AccountUserData userData) {
  // Unlike markAccountInvalid, a storage failure here reaches the caller, with the in-memory data
  // already changed.
  if (const auto it = accounts_.find(userId); it != accounts_.end()) {
    it->second.userData = userData;
    changes_.notifyChanged();
  }
  co_await accountStorage_.updateAccountUserData(std::move(userId), std::move(userData));
}

asio::awaitable<void> SessionManager::stashCurrentAccount() {
  // There is nothing to stash without both a token and a user id.
  if (!token_ || !userId_) co_return;
  const auto snapshot = takeSnapshot();
  auto entry = accounts_.find(*userId_);
  const auto userData =
      entry != accounts_.end() ? entry->second.userData : std::optional<AccountUserData>();
  co_await accountStorage_.stashAccountData(*userId_, *token_, userData, snapshot);
  // Looked up again after the await, because the map may have changed while waiting and the
  // earlier iterator could be stale.
  entry = accounts_.find(*userId_);
  if (entry != accounts_.end()) {
    entry->second.lastActive = clock_.nowMs();
    entry->second.instance = snapshot;
  }
  changes_.notifyChanged();
}

std::vector<SessionAccount> SessionManager::accounts() const {
  std::vector<SessionAccount> list;
  list.reserve(accounts_.size());
  for (const auto& [id, account] : accounts_) list.push_back(account);
  // Within the same millisecond the current account counts as the newer one.
  const auto isCurrent = [this](const SessionAccount& account) {
    return userId_ && *userId_ == account.userId;
  };
  std::stable_sort(list.begin(), list.end(), [&](const SessionAccount& a, const SessionAccount& b) {
    // Newest first. With equal times, for example both at 1000, the current account comes first;
    // stable_sort otherwise keeps map order.
    if (a.lastActive != b.lastActive) return a.lastActive > b.lastActive;
    return isCurrent(a) && !isCurrent(b);
  });
  return list;
}

std::optional<SessionAccount> SessionManager::currentAccount() const {
  if (!userId_) return std::nullopt;
  return account(*userId_);
}

std::optional<SessionAccount> SessionManager::account(const std::string& userId) const {
  const auto it = accounts_.find(userId);
  if (it == accounts_.end()) return std::nullopt;
  return it->second;
}

// --- gateway hooks ---

void SessionManager::handleConnectionStarted() {
  if (!machine_.can(SessionEvent::StartConnection)) return;
  fire(SessionEvent::StartConnection);
  changes_.notifyChanged();
}

void SessionManager::handleConnectionReady() {
  if (!machine_.can(SessionEvent::ConnectionReady)) return;
  fire(SessionEvent::ConnectionReady);
  changes_.notifyChanged();
}

void SessionManager::handleConnectionFailed() {
  if (!machine_.can(SessionEvent::ConnectionFailed)) return;
  fire(SessionEvent::ConnectionFailed);
  changes_.notifyChanged();
}

void SessionManager::handleConnectionClosed(int code) {
  // The authentication-failure close code invalidates the session and clears it from memory and
  // storage; any other code is a normal close. Events the machine won't accept in its current
  // state are dropped without notifying.
  if (code == AUTHENTICATION_FAILED_CLOSE_CODE) {
    if (!machine_.can(SessionEvent::SessionInvalidated)) return;
    fire(SessionEvent::SessionInvalidated);
    try {
      setSession(std::nullopt, std::nullopt);
    } catch (const NerixError& error) {
      logger_.error("Could not remove the rejected session from local storage:", error);
    }
  } else {
    if (!machine_.can(SessionEvent::ConnectionClosed)) return;
    fire(SessionEvent::ConnectionClosed);
  }
  changes_.notifyChanged();
}

}  // namespace nerix
