/*
 * Wraps the updater store's check into a CheckResult and drives the background worker registration
 * through update, SKIP_WAITING and activation. Each wait is bounded by withTimeout on the shared
 * scheduler, so a stalled worker costs only a logged warning.
 */
#include "stores/Versioning.hpp"

#include "lib/WithTimeout.hpp"

namespace nerix {

boost::asio::awaitable<Versioning::CheckResult> Versioning::checkForUpdates(bool force) {
  co_await store_.checkForUpdates(force);
  CheckResult result;
  // Only the web client's availability sets updateFound; the rest of the store's update info is
  // not looked at.
  result.updateFound = store_.updateInfo().web.available;
  co_return result;
}

boost::asio::awaitable<bool> Versioning::waitAtMost(boost::asio::awaitable<void> event,
                                                    const char* what) {
  std::string message = std::string("Timed out waiting for ") + what;
  try {
    co_await withTimeout(scheduler_, WORKER_WAIT_MS, message, std::move(event));
    co_return true;
  } catch (const TimeoutError&) {
  }
  logger_.warn(message);
  co_return false;
}

boost::asio::awaitable<void> Versioning::activateLatestWorker() {
  if (!registration_) co_return;
  try {
    co_await registration_->update();
  } catch (const NerixError& error) {
    logger_.warn("Background worker update failed:", error);
  }
  if (!registration_->hasWaitingWorker()) {
    if (!registration_->hasInstallingWorker()) co_return;
    // Once an installing worker has installed, the recheck below returns if there is still no
    // waiting worker to message.
    if (!co_await waitAtMost(registration_->installingWorkerInstalled(), "the worker to install")) {
      co_return;
    }
    if (!registration_->hasWaitingWorker()) co_return;
  }
  boost::json::object message;
  message["type"] = "SKIP_WAITING";
  registration_->postToWaitingWorker(message);
  // These waits run one after the other and their results are only logged, so a timed-out
  // activation still leaves up to another 4000 ms for the controller change.
  co_await waitAtMost(registration_->waitingWorkerActivated(), "the worker to activate");
  co_await waitAtMost(registration_->controllerChanged(), "the controller to change");
}

}  // namespace nerix
