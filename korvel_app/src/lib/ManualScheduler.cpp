/*
 * Timers wait in a multimap keyed by (due time, sequence), so advancing pops them earliest first;
 * each handle's cancel erases its own entry.
 */
#include "lib/ManualScheduler.hpp"

#include <algorithm>

namespace nerix {

TimerHandle ManualScheduler::schedule(std::int64_t delayMs, std::function<void()> callback) {
  auto state = std::make_shared<TimerState>();
  state->callback = std::move(callback);
  const auto key = std::make_pair(now_ + std::max<std::int64_t>(delayMs, 0), nextSequence_++);
  const auto it = timers_.emplace(key, state);
  state->onCancel = [this, it] { timers_.erase(it); };
  return TimerHandle(std::move(state));
}

void ManualScheduler::advanceBy(std::int64_t ms) {
  advanceTo(now_ + std::max<std::int64_t>(ms, 0));
}

void ManualScheduler::advanceTo(std::int64_t target) {
  // begin() is re-read on each pass, so a timer that a callback schedules due by target also runs
  // in this call.
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    const auto it = timers_.begin();
    now_ = std::max(now_, it->first.first);
    const auto state = it->second;
    timers_.erase(it);
    // Detached before firing, because the iterator its cancel captured is dead once erased.
    state->onCancel = nullptr;
    state->fire();
  }
  now_ = std::max(now_, target);
}

std::size_t ManualScheduler::pendingCount() const {
  return timers_.size();
}

}  // namespace nerix
