/*
 * Restores, once per start, the last saved channel or special page, and otherwise keeps saving
 * where a signed-in user is. The constructor subscribes to router, session and initialization
 * changes, and each change requests the coalesced task that calls `run`. `run` waits until the
 * user is signed in, initialization is ready and the path is not the home route. It then decides
 * once whether to replace the ME route with a different saved location. After that it saves every
 * channel or special-page path.
 */
#include "actions/LastLocation.hpp"

#include "Routes.hpp"
#include "lib/SessionManager.hpp"
#include "lib/router/Router.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/LocationStore.hpp"
#include "utils/RouterUtils.hpp"

namespace nerix {
namespace {

bool isSavedKind(const std::string& path) {
  return Routes::isChannelRoute(path) || Routes::isSpecialPage(path);
}

}  // namespace

LastLocation::LastLocation(boost::asio::any_io_executor executor, Router& router,
                           LocationStore& locations, SessionManager& session,
                           InitializationStore& initialization, Logger logger)
    : router_(router),
      locations_(locations),
      session_(session),
      initialization_(initialization),
      logger_(std::move(logger)),
      task_(std::move(executor), [this] { run(); }) {
  routerChanges_ = router_.subscribe([this] { task_.request(); });
  sessionChanges_ = session_.subscribe([this] { task_.request(); });
  initializationChanges_ = initialization_.subscribe([this] { task_.request(); });
  // The first request handles a state that is already ready, without waiting for a change to
  // arrive.
  task_.request();
}

void LastLocation::run() {
  const auto path = router_.state().location.pathname;
  const bool signedIn = session_.isAuthenticated();
  if (!decided_) {
    // Returning here also skips the save at the end, so the start address cannot overwrite the
    // location about to be restored.
    if (!signedIn || !initialization_.isReady() || path == Routes::HOME) return;
    // This is set before the restore is tried, so a replace that throws is not tried again, and
    // later runs only save.
    decided_ = true;
    const auto& saved = locations_.lastLocation();
    if (path == Routes::ME && saved && *saved != path && isSavedKind(*saved)) {
      const auto target = *saved;
      logger_.debug("Restoring the last location " + target);
      try {
        // The address it replaces is only where every start opens.
        RouterUtils::replaceWith(router_, target);
        // Returning skips saving the ME path that is being replaced.
        return;
      } catch (const std::exception& error) {
        logger_.warn("Could not restore the last location:", error.what());
      }
    }
  }
  if (signedIn && isSavedKind(path)) locations_.saveLocation(path);
}

}  // namespace nerix
