/*
 * Runs callbacks on steady timers of the given io_context; the time of day comes from systemNowMs.
 */
#include "lib/AsioScheduler.hpp"

#include <boost/asio/steady_timer.hpp>
#include <chrono>

#include "snowflake/SnowflakeGenerator.hpp"

namespace nerix {

std::int64_t AsioScheduler::nowMs() const {
  return systemNowMs();
}

TimerHandle AsioScheduler::schedule(std::int64_t delayMs, std::function<void()> callback) {
  auto state = std::make_shared<TimerState>();
  state->callback = std::move(callback);
  // A negative delay is clamped to zero.
  auto timer = std::make_shared<boost::asio::steady_timer>(
      context_, std::chrono::milliseconds(delayMs > 0 ? delayMs : 0));
  state->onCancel = [weakTimer = std::weak_ptr(timer)] {
    if (const auto live = weakTimer.lock()) live->cancel();
  };
  // The handler keeps the timer alive until the wait ends; a wait ended by cancel() reports
  // operation_aborted, so fire() is not called on that path.
  timer->async_wait([state, timer](const boost::system::error_code& error) {
    if (!error) state->fire();
  });
  return TimerHandle(std::move(state));
}

}  // namespace nerix
