#include "updater/BackgroundUpdateCheck.hpp"

namespace nerix::updater {

void BackgroundUpdateCheck::run() {
  {
    std::unique_lock lock(mutex_);
    if (cancelled_) return;
    running_ = true;
    wake_.wait_for(lock, delay_, [this] { return cancelled_; });
    if (cancelled_) {
      running_ = false;
      finished_.notify_all();
      return;
    }
  }
  service_->backgroundCheck(emit_);
  const std::lock_guard lock(mutex_);
  running_ = false;
  finished_.notify_all();
}

void BackgroundUpdateCheck::cancel() {
  std::unique_lock lock(mutex_);
  cancelled_ = true;
  wake_.notify_all();
  // A check already under way finishes before this object may go.
  finished_.wait(lock, [this] { return !running_; });
}

}  // namespace nerix::updater
