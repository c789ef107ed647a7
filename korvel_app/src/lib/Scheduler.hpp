#pragma once

#include <cstdint>
#include <functional>

#include "lib/Clock.hpp"
#include "lib/TimerHandle.hpp"

namespace nerix {

// Timers of the client core. Every timer and every reading of the time goes through one
// scheduler: the real one on the event loop, or a manual one whose time only moves when a test
// moves it.
class Scheduler : public Clock {
 public:
  // Runs `callback` on the scheduler's thread once `delayMs` have passed (0 or less: as soon as
  // possible). The timer lives as long as the returned handle.
  virtual TimerHandle schedule(std::int64_t delayMs, std::function<void()> callback) = 0;
};

}  // namespace nerix
