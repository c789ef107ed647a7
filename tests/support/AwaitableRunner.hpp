#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "lib/ManualScheduler.hpp"

namespace nerix::testing {

// An awaitable started on an io_context, whose outcome a test collects later.
template <typename T>
class Started {
 public:
  Started(boost::asio::io_context& context, boost::asio::awaitable<T> work)
      : state_(std::make_shared<State>()) {
    boost::asio::co_spawn(context, std::move(work),
                          [state = state_](std::exception_ptr error, T value) {
                            state->error = error;
                            if (!error) state->value.emplace(std::move(value));
                            state->done = true;
                          });
  }
  bool done() const { return state_->done; }
  // The result; rethrows the awaitable's error.
  T get() {
    if (!state_->done) throw std::logic_error("not finished");
    if (state_->error) std::rethrow_exception(state_->error);
    return std::move(*state_->value);
  }

 private:
  struct State {
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
  };
  std::shared_ptr<State> state_;
};

// Runs the loop until `done()` holds. Real I/O completes on its own; when nothing is ready and a
// virtual timer is waiting, virtual time jumps to it (so backoff and holds take no real time).
// Requests driven this way must not have a pending time-out timer they don't want to fire.
template <typename Done>
void runUntil(boost::asio::io_context& context, ManualScheduler* scheduler, Done done,
              std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("test timed out");
    // A loop that ran out of work stops; new work needs it running again.
    if (context.stopped()) context.restart();
    if (context.poll() > 0) continue;
    if (scheduler && scheduler->pendingCount() > 0 && scheduler->nextDueMs()) {
      scheduler->advanceTo(*scheduler->nextDueMs());
      continue;
    }
    context.run_one_for(std::chrono::milliseconds(20));
  }
}

}  // namespace nerix::testing
