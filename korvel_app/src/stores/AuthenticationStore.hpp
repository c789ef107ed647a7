#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/ChangeNotifier.hpp"
#include "lib/Logger.hpp"
#include "lib/Navigator.hpp"
#include "lib/SessionManager.hpp"

namespace nerix {

// The second-factor methods an account has.
struct MfaMethods {
  bool sms = false;
  bool totp = false;
  bool webauthn = false;

  bool operator==(const MfaMethods&) const = default;
};

// The session as the rest of the client sees it, and the state of a sign-in waiting for its
// second factor. The ticket names a half-finished sign-in: it is a credential and is never
// logged.
class AuthenticationStore {
 public:
  enum class LoginState { Default, Mfa };

  static constexpr std::string_view LOGIN_PATH = "/login";

  // `navigator` takes the client to the login page when the session ends.
  AuthenticationStore(SessionManager& session, Navigator& navigator,
                      Logger logger = Logger("AuthenticationStore"));
  AuthenticationStore(const AuthenticationStore&) = delete;
  AuthenticationStore& operator=(const AuthenticationStore&) = delete;

  // Reads of the session.
  bool isAuthenticated() const { return session_.isAuthenticated(); }
  const std::optional<std::string>& token() const { return session_.token(); }
  const std::optional<std::string>& userId() const { return session_.userId(); }

  LoginState loginState() const { return loginState_; }
  // "default" or "mfa".
  std::string_view loginStateName() const;
  const std::optional<std::string>& mfaTicket() const { return mfaTicket_; }
  const MfaMethods& mfaMethods() const { return mfaMethods_; }

  // A session started from a token alone (or cleared): login state back to default.
  void handleSessionStart(std::optional<std::string> token);
  void handleMfaTicketSet(std::string ticket, MfaMethods methods);
  void handleMfaTicketClear();
  // The gateway's READY: the session's user id is set and the session marked ready.
  void handleConnectionOpen(std::string userId);
  // The gateway closed; 4004 also logs out of the login state.
  void handleConnectionClosed(int code);
  // Login state back to default, MFA data cleared, and "/login" unless `skipRedirect`.
  void handleLogout(bool skipRedirect = false);

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  void clearMfa();

  SessionManager& session_;
  Navigator& navigator_;
  Logger logger_;
  LoginState loginState_ = LoginState::Default;
  std::optional<std::string> mfaTicket_;
  MfaMethods mfaMethods_;
  ChangeNotifier changes_;
  ChangeNotifier::Subscription sessionChanges_;
};

}  // namespace nerix
