#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

namespace nerix {

// The page's background-worker registration as `Versioning` uses it: ask for an update, find the
// waiting (or installing) worker, post it a message, and wait for the worker and the page's
// controller to change. Each wait completes when its event happens.
class BackgroundWorkerRegistration {
 public:
  virtual ~BackgroundWorkerRegistration() = default;

  virtual boost::asio::awaitable<void> update() = 0;
  virtual bool hasWaitingWorker() const = 0;
  virtual bool hasInstallingWorker() const = 0;
  // Completes once the installing worker is installed (and so waiting).
  virtual boost::asio::awaitable<void> installingWorkerInstalled() = 0;
  virtual void postToWaitingWorker(const boost::json::object& message) = 0;
  // Completes once the waiting worker has become active.
  virtual boost::asio::awaitable<void> waitingWorkerActivated() = 0;
  // Completes once the page's controller has changed.
  virtual boost::asio::awaitable<void> controllerChanged() = 0;
};

}  // namespace nerix
