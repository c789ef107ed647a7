#pragma once

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lib/Scheduler.hpp"

namespace nerix {

// Virtual time for tests: nothing runs until the test advances the clock, and then every timer
// that falls due runs in order of its due time (ties in the order they were scheduled), with the
// clock reading that due time while it runs.
class ManualScheduler final : public Scheduler {
 public:
  explicit ManualScheduler(std::int64_t startMs = 1'700'000'000'000) : now_(startMs) {}
  ManualScheduler(const ManualScheduler&) = delete;
  ManualScheduler& operator=(const ManualScheduler&) = delete;
  // Handles may outlive the scheduler: they must not reach back into it.
  // Timers still waiting never run; their callbacks are destroyed here, which also frees a
  // coroutine suspended on one (its frame owns the timer's handle, the handle's state owns the
  // callback, and the callback owns the frame).
  ~ManualScheduler() override {
    for (auto& entry : timers_) entry.second->onCancel = nullptr;
    std::vector<std::function<void()>> callbacks;
    for (auto& entry : timers_) {
      entry.second->pending = false;
      callbacks.push_back(std::move(entry.second->callback));
    }
    callbacks.clear();
  }

  std::int64_t nowMs() const override { return now_; }
  TimerHandle schedule(std::int64_t delayMs, std::function<void()> callback) override;

  // Moves time forward by `ms`, running every timer due on the way.
  void advanceBy(std::int64_t ms);
  void advanceTo(std::int64_t ms);
  // Runs timers due now (those scheduled with no delay).
  void runDue() { advanceBy(0); }
  // Timers still waiting to run.
  std::size_t pendingCount() const;
  // When the next timer falls due; nullopt when none waits.
  std::optional<std::int64_t> nextDueMs() const {
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first.first;
  }

 private:
  std::int64_t now_;
  std::uint64_t nextSequence_ = 0;
  std::multimap<std::pair<std::int64_t, std::uint64_t>, std::shared_ptr<TimerState>> timers_;
};

}  // namespace nerix
