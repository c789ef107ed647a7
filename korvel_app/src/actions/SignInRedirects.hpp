#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <optional>
#include <string>

#include "lib/ChangeNotifier.hpp"
#include "lib/CoalescedTask.hpp"
#include "lib/Logger.hpp"

namespace nerix {

class GatewayConnectionStore;
class InitializationStore;
class Router;
class SessionManager;
class SessionStartEnsurer;

// The application root's rules around sign-in, applied after the session, the gateway, the
// initial load or the address changed (once per burst of changes, after the operation that made
// them, so that a sign-in that also goes home ends at the remembered address):
// - nothing until the session has loaded, nor while an account switch runs;
// - a signed-in user at "/" goes to "/channels/@me";
// - a signed-out user on a sign-in page has no gateway connection;
// - a signed-out user anywhere else goes to the login page, and the first such address is
//   remembered and returned to once signed in;
// - a signed-in user outside the sign-in pages has a gateway session while the first picture
//   of the account is still loading.
class SignInRedirects {
 public:
  SignInRedirects(boost::asio::any_io_executor executor, Router& router, SessionManager& session,
                  GatewayConnectionStore& gateway, InitializationStore& initialization,
                  SessionStartEnsurer& ensurer, Logger logger = Logger("SignInRedirects"));
  SignInRedirects(const SignInRedirects&) = delete;
  SignInRedirects& operator=(const SignInRedirects&) = delete;

  // The address a signed-out user asked for, until signing in takes them there.
  const std::optional<std::string>& rememberedTarget() const { return target_; }

 private:
  void apply();
  void replaceWith(const std::string& path);

  Router& router_;
  SessionManager& session_;
  GatewayConnectionStore& gateway_;
  InitializationStore& initialization_;
  SessionStartEnsurer& ensurer_;
  Logger logger_;
  std::optional<std::string> target_;
  CoalescedTask task_;
  ChangeNotifier::Subscription routerChanges_;
  ChangeNotifier::Subscription sessionChanges_;
  ChangeNotifier::Subscription gatewayChanges_;
  ChangeNotifier::Subscription initializationChanges_;
};

}  // namespace nerix
