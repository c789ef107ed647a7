#pragma once

#include <boost/asio/io_context.hpp>

#include "lib/Scheduler.hpp"

namespace nerix {

// Real time: steady timers on an io_context, the system clock for the time of day.
class AsioScheduler final : public Scheduler {
 public:
  explicit AsioScheduler(boost::asio::io_context& context) : context_(context) {}

  std::int64_t nowMs() const override;
  TimerHandle schedule(std::int64_t delayMs, std::function<void()> callback) override;

 private:
  boost::asio::io_context& context_;
};

}  // namespace nerix
