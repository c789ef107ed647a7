#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <stdexcept>

#include "lib/ManualScheduler.hpp"
#include "support/AwaitableRunner.hpp"

namespace nerix::testing {

// Runs real I/O and the timers due now until `done()` holds. Virtual time moves to the next timer
// only while `mayAdvance()` says so and no I/O is ready: a test decides when waiting is the
// point (a reconnect delay, a heartbeat) and when a frame is still on its way.
inline void runLoop(boost::asio::io_context& context, ManualScheduler& scheduler,
                    const std::function<bool()>& done, const std::function<bool()>& mayAdvance = {},
                    std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int idleRounds = 0;
  while (true) {
    scheduler.runDue();
    if (done()) return;
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("test timed out");
    if (context.stopped()) context.restart();
    if (context.poll() > 0) {
      idleRounds = 0;
      continue;
    }
    // Loopback frames arrive within a few milliseconds; only a quiet loop lets time jump.
    if (mayAdvance && ++idleRounds > 2 && mayAdvance() && scheduler.nextDueMs()) {
      scheduler.advanceTo(*scheduler.nextDueMs());
      idleRounds = 0;
      continue;
    }
    if (context.stopped()) context.restart();
    context.run_one_for(std::chrono::milliseconds(5));
  }
}

// Starts `work` on the loop and runs the loop until it ends; its result, or its error rethrown.
template <typename T>
T awaitOnLoop(boost::asio::io_context& context, ManualScheduler& scheduler,
              boost::asio::awaitable<T> work) {
  Started<T> started(context, std::move(work));
  runLoop(context, scheduler, [&] { return started.done(); });
  return started.get();
}

inline void awaitOnLoop(boost::asio::io_context& context, ManualScheduler& scheduler,
                        boost::asio::awaitable<void> work) {
  awaitOnLoop(context, scheduler,
              [](boost::asio::awaitable<void> inner) -> boost::asio::awaitable<bool> {
                co_await std::move(inner);
                co_return true;
              }(std::move(work)));
}

}  // namespace nerix::testing
