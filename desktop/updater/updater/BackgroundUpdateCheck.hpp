#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "updater/UpdateService.hpp"

namespace nerix::updater {

// The shell's one look for a new version of itself, a while after start-up. `run` is meant for
// the task pool: it waits out the delay (ended early by `cancel`, so that quitting never waits
// for it), then checks once and announces an offered update.
class BackgroundUpdateCheck {
 public:
  static constexpr std::chrono::milliseconds DEFAULT_DELAY{8000};

  BackgroundUpdateCheck(std::shared_ptr<UpdateService> service, UpdateService::Emit emit,
                        std::chrono::milliseconds delay = DEFAULT_DELAY)
      : service_(std::move(service)), emit_(std::move(emit)), delay_(delay) {}
  ~BackgroundUpdateCheck() { cancel(); }
  BackgroundUpdateCheck(const BackgroundUpdateCheck&) = delete;
  BackgroundUpdateCheck& operator=(const BackgroundUpdateCheck&) = delete;

  // Waits for the delay, then checks (at most once per run: the service keeps count).
  void run();
  // Ends a wait under way and keeps later runs from checking.
  void cancel();

 private:
  std::shared_ptr<UpdateService> service_;
  UpdateService::Emit emit_;
  std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool cancelled_ = false;
  bool running_ = false;
  std::condition_variable finished_;
};

}  // namespace nerix::updater
