/*
 * Runs the delayed update check: start spawns a timer thread that waits on `changed_` and then
 * posts check to the pool. `cancelled_`, `running_` and the mutex let cancel stop the wait and
 * block on a running check.
 */
#include "updater/BackgroundUpdateCheck.hpp"

namespace nerix::updater {

BackgroundUpdateCheck::~BackgroundUpdateCheck() {
  cancel();
}

void BackgroundUpdateCheck::start(Post post) {
  const std::lock_guard lock(mutex_);
  if (started_ || cancelled_) return;
  started_ = true;
  // The timer thread holds only a weak reference: it never keeps this object alive, and the
  // object joins it before going.
  timer_ = std::thread([this, weak = weak_from_this(), post = std::move(post)] {
    {
      std::unique_lock wait(mutex_);
      // The predicate ends the wait early on cancel and ignores spurious wake-ups.
      changed_.wait_for(wait, delay_, [this] { return cancelled_; });
      if (cancelled_) return;
    }
    post([weak] {
      // When the object is gone by the time the pool runs this, the check is skipped.
      if (const auto self = weak.lock()) self->check();
    });
  });
}

void BackgroundUpdateCheck::check() {
  {
    const std::lock_guard lock(mutex_);
    if (cancelled_) return;
    running_ = true;
  }
  // The service is called outside the lock, so cancel can still mark cancellation while it runs.
  service_->backgroundCheck(emit_);
  const std::lock_guard lock(mutex_);
  running_ = false;
  changed_.notify_all();
}

void BackgroundUpdateCheck::cancel() {
  std::thread timer;
  {
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !running_; });
    timer = std::move(timer_);
  }
  // A timer thread cannot join itself, so in that case it is detached instead.
  if (timer.joinable() && timer.get_id() != std::this_thread::get_id()) timer.join();
  if (timer.joinable()) timer.detach();
}

}  // namespace nerix::updater
