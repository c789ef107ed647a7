/*
 * Applies the sign-in routing rules whenever the router, session, gateway or initialization store
 * changes. Each subscription only asks the coalesced task to run, so a burst of changes leads to
 * one later `apply`. `apply` works from current state alone, apart from `target_`, the remembered
 * address of a signed-out user.
 */
#include "actions/SignInRedirects.hpp"

#include "Routes.hpp"
#include "actions/ClientRoutes.hpp"
#include "actions/SessionStartEnsurer.hpp"
#include "lib/SessionManager.hpp"
#include "lib/router/Router.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"
#include "utils/RouterUtils.hpp"

namespace nerix {

SignInRedirects::SignInRedirects(boost::asio::any_io_executor executor, Router& router,
                                 SessionManager& session, GatewayConnectionStore& gateway,
                                 InitializationStore& initialization, SessionStartEnsurer& ensurer,
                                 Logger logger)
    : router_(router),
      session_(session),
      gateway_(gateway),
      initialization_(initialization),
      ensurer_(ensurer),
      logger_(std::move(logger)),
      task_(std::move(executor), [this] { apply(); }) {
  routerChanges_ = router_.subscribe([this] { task_.request(); });
  sessionChanges_ = session_.subscribe([this] { task_.request(); });
  gatewayChanges_ = gateway_.subscribe([this] { task_.request(); });
  initializationChanges_ = initialization_.subscribe([this] { task_.request(); });
  // Runs once for the state present at construction, before any change arrives.
  task_.request();
}

void SignInRedirects::replaceWith(const std::string& path) {
  try {
    RouterUtils::replaceWith(router_, path);
  } catch (const std::exception& error) {
    // Failures are logged rather than thrown, because `apply` runs from the task, where no caller
    // could handle them.
    logger_.error("Sign-in redirect failed", error);
  }
}

void SignInRedirects::apply() {
  if (!session_.isInitialized() || session_.isSwitching()) return;
  const auto& location = router_.state().location;
  const auto& path = location.pathname;
  const bool signedIn = session_.isAuthenticated();
  const bool authenticationPage = Routes::isAuthenticationPage(path);

  // Checked first, so a signed-in user at "/" is moved on before the remembered target is
  // considered.
  if (signedIn && path == Routes::HOME) {
    replaceWith(std::string(Routes::ME));
    return;
  }
  if (!signedIn) {
    if (authenticationPage) {
      if (gateway_.isConnected() || gateway_.isConnecting() || gateway_.hasSocket()) {
        gateway_.logout();
      }
      return;
    }
    const auto here = path + location.search;
    // Only the first address is remembered, including its query. Later visits while signed out do
    // not overwrite it.
    if (!target_) target_ = here;
    replaceWith(ClientRoutes::loginRedirect(here));
    return;
  }
  // The gateway session is ensured only off the sign-in pages and only until the initial load is
  // ready.
  if (!authenticationPage && !initialization_.isReady()) ensurer_.ensure();
  if (target_) {
    // The target is cleared before navigating, so it is used once. It is skipped when the user is
    // already there.
    const auto target = std::move(*target_);
    target_.reset();
    if (target != path + location.search) replaceWith(target);
  }
}

}  // namespace nerix
