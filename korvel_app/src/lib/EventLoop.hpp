#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "lib/AsioScheduler.hpp"

namespace nerix {

// The client core's single event loop: requests, timers, storage and gateway frames all complete
// here, so the stores need no locks. A program runs it in one of two ways:
// - driven by the calling thread, one piece of work after the other (nerix-cli): run(),
//   runUntil() and drain();
// - on a thread of its own that other threads only post to (nerix, beside the shell's main
//   thread): start(), post() and stop().
class EventLoop {
 public:
  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  // Ends the loop's thread as stop() does.
  ~EventLoop();

  boost::asio::io_context& context() { return context_; }
  // Real time on this loop.
  Scheduler& scheduler() { return scheduler_; }

  // Runs handlers on the calling thread until `done` holds. An error that escapes a handler
  // propagates to the caller. Throws std::logic_error when the loop runs out of work first (then
  // nothing could ever make `done` hold).
  void runUntil(const std::function<bool()>& done);

  // Runs `work` on the calling thread until it finishes; returns its result or rethrows its
  // error.
  template <typename T>
  T run(boost::asio::awaitable<T> work) {
    std::exception_ptr failure;
    std::optional<T> result;
    bool finished = false;
    boost::asio::co_spawn(context_, std::move(work), [&](std::exception_ptr error, T value) {
      failure = error;
      if (!error) result.emplace(std::move(value));
      finished = true;
    });
    runUntil([&] { return finished; });
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
  void run(boost::asio::awaitable<void> work);

  // Lets work in flight finish on the calling thread for at most `grace`: returns once nothing
  // is left or the time is up; what is left stays queued.
  void drain(std::chrono::milliseconds grace);

  // Starts the loop's thread; work posted before runs once it is running. `atExit` runs on that
  // thread after the loop has ended, so that what lives on the loop ends on its thread. An error
  // that escapes a handler is logged and the loop goes on: it ends only at stop().
  void start(std::function<void()> atExit = {});
  // Runs `work` on the loop. Any thread.
  void post(std::function<void()> work);
  // Ends the loop's thread and waits for it: work queued before the call runs first, then work
  // in flight may finish, for at most `grace` when given (otherwise until none is left). From
  // any thread but the loop's own; does nothing when no thread runs.
  void stop(std::optional<std::chrono::milliseconds> grace = std::nullopt);

  // True inside a handler this loop runs (on its thread, or on the thread driving it).
  bool isLoopThread() const;

 private:
  void runOnThread();

  boost::asio::io_context context_{1};
  boost::asio::io_context::executor_type executor_ = context_.get_executor();
  AsioScheduler scheduler_{context_};
  // Keeps the loop's thread running while it waits for work; only while a thread runs it.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  std::function<void()> atExit_;
  // Set on the loop's thread by stop(): how long work in flight may take once the loop ends.
  std::optional<std::chrono::milliseconds> grace_;
  std::thread thread_;
};

}  // namespace nerix
