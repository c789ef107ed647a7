#pragma once

#include <optional>
#include <string>

#include "lib/ChangeNotifier.hpp"
#include "lib/Logger.hpp"

namespace nerix {

class GatewayConnectionStore;
class InitializationStore;
class Router;
class SessionManager;
class SessionStartEnsurer;

// The application root's rules around sign-in, applied whenever the session, the gateway, the
// initial load or the address changes:
// - nothing until the session has loaded, nor while an account switch runs;
// - a signed-in user at "/" goes to "/channels/@me";
// - a signed-out user on a sign-in page has no gateway connection;
// - a signed-out user anywhere else goes to the login page, and the first such address is
//   remembered and returned to once signed in;
// - a signed-in user outside the sign-in pages has a gateway session while the first picture
//   of the account is still loading.
class SignInRedirects {
 public:
  SignInRedirects(Router& router, SessionManager& session, GatewayConnectionStore& gateway,
                  InitializationStore& initialization, SessionStartEnsurer& ensurer,
                  Logger logger = Logger("SignInRedirects"));
  SignInRedirects(const SignInRedirects&) = delete;
  SignInRedirects& operator=(const SignInRedirects&) = delete;

  // The address a signed-out user asked for, until signing in takes them there.
  const std::optional<std::string>& rememberedTarget() const { return target_; }

 private:
  void run();
  void apply();
  void replaceWith(const std::string& path);

  Router& router_;
  SessionManager& session_;
  GatewayConnectionStore& gateway_;
  InitializationStore& initialization_;
  SessionStartEnsurer& ensurer_;
  Logger logger_;
  std::optional<std::string> target_;
  bool running_ = false;
  bool again_ = false;
  ChangeNotifier::Subscription routerChanges_;
  ChangeNotifier::Subscription sessionChanges_;
  ChangeNotifier::Subscription gatewayChanges_;
  ChangeNotifier::Subscription initializationChanges_;
};

}  // namespace nerix
