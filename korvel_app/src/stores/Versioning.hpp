#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "lib/Logger.hpp"
#include "lib/Scheduler.hpp"
#include "stores/BackgroundWorkerRegistration.hpp"
#include "stores/UpdaterStore.hpp"

namespace nerix {

// The client's version checks as the rest of the client asks for them: whether a new web client
// is deployed, and activating the newest background worker.
class Versioning {
 public:
  static constexpr std::int64_t WORKER_WAIT_MS = 4000;

  struct CheckResult {
    bool updateFound = false;
  };

  // `registration` is null when the page has no background worker.
  Versioning(UpdaterStore& store, Scheduler& scheduler,
             std::shared_ptr<BackgroundWorkerRegistration> registration)
      : store_(store), scheduler_(scheduler), registration_(std::move(registration)) {}

  // Runs the store's check; updateFound is whether a client update is available.
  boost::asio::awaitable<CheckResult> checkForUpdates(bool force);

  // Asks the registration to update, sends {"type": "SKIP_WAITING"} to the waiting worker (or to
  // the installing one once installed), waits for it to become active and for the page's
  // controller to change. Each wait gives up after 4000 ms with a warning.
  boost::asio::awaitable<void> activateLatestWorker();

 private:
  // Waits for `event`; false (after a warning naming `what`) when it took too long.
  boost::asio::awaitable<bool> waitAtMost(boost::asio::awaitable<void> event, const char* what);

  UpdaterStore& store_;
  Scheduler& scheduler_;
  std::shared_ptr<BackgroundWorkerRegistration> registration_;
  Logger logger_{"Versioning"};
};

}  // namespace nerix
