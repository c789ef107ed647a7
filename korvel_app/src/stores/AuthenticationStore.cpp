/*
 * Keeps the client's sign-in state: the session itself lives in SessionManager, and this store
 * adds a pending second-factor sign-in (its ticket and methods) on top, while passing gateway open
 * and close events to the session. Observers subscribe to one ChangeNotifier, which fires on every
 * session change through the constructor's subscription and on every MFA change made here. Logout
 * clears the MFA data and sends the client to the login path unless told not to.
 */
#include "stores/AuthenticationStore.hpp"

namespace nerix {

AuthenticationStore::AuthenticationStore(SessionManager& session, Navigator& navigator,
                                         Logger logger)
    : session_(session), navigator_(navigator), logger_(std::move(logger)) {
  // The session's reads are this store's reads: its observers hear of every session change.
  sessionChanges_ = session_.subscribe([this] { changes_.notifyChanged(); });
}

std::string_view AuthenticationStore::loginStateName() const {
  return loginState_ == LoginState::Mfa ? "mfa" : "default";
}

void AuthenticationStore::clearMfa() {
  loginState_ = LoginState::Default;
  mfaTicket_.reset();
  mfaMethods_ = MfaMethods{};
}

void AuthenticationStore::handleSessionStart(std::optional<std::string> token) {
  clearMfa();
  session_.setToken(std::move(token));
  changes_.notifyChanged();
}

void AuthenticationStore::handleMfaTicketSet(std::string ticket, MfaMethods methods) {
  loginState_ = LoginState::Mfa;
  mfaTicket_ = std::move(ticket);
  mfaMethods_ = methods;
  changes_.notifyChanged();
}

void AuthenticationStore::handleMfaTicketClear() {
  clearMfa();
  changes_.notifyChanged();
}

void AuthenticationStore::handleConnectionOpen(std::string userId) {
  session_.setUserId(std::move(userId));
  session_.handleConnectionReady();
}

void AuthenticationStore::handleConnectionClosed(int code) {
  session_.handleConnectionClosed(code);
  // A close with the authentication-failed code runs the full logout, redirect included, after the
  // session has handled the close itself.
  if (code == SessionManager::AUTHENTICATION_FAILED_CLOSE_CODE) handleLogout();
}

void AuthenticationStore::handleLogout(bool skipRedirect) {
  clearMfa();
  changes_.notifyChanged();
  if (!skipRedirect) navigator_.navigate(std::string(LOGIN_PATH));
}

}  // namespace nerix
