#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "lib/Logger.hpp"

namespace nerix {

// The coroutines one object starts and does not wait for itself. They run on the object's
// executor, end with it and never fail silently:
// - destroying the scope cancels every coroutine still running and, when the destructor does not
//   run inside a handler of that executor's loop, runs the loop until they have finished, so none
//   outlives what it uses;
// - a coroutine that ends with an exception is handled by one policy: cancellations
//   (AbortError, an aborted operation) are nobody's error and are dropped; every other failure
//   is logged at error level with what the coroutine was doing.
class CoroutineScope {
 public:
  CoroutineScope(boost::asio::any_io_executor executor, Logger logger);
  ~CoroutineScope();
  CoroutineScope(const CoroutineScope&) = delete;
  CoroutineScope& operator=(const CoroutineScope&) = delete;

  // Starts `work`; `what` names it in the log ("Failed to update the account's user data").
  void spawn(std::string what, boost::asio::awaitable<void> work);
  // The same for work with a result nobody waits for.
  template <typename T>
  void spawn(std::string what, boost::asio::awaitable<T> work) {
    spawn(std::move(what), discardResult(std::move(work)));
  }
  // Asks every running coroutine to stop; they end at their next suspension.
  void cancelAll();
  std::size_t running() const;
  const boost::asio::any_io_executor& executor() const { return executor_; }

  // The policy for a coroutine's failure: true when `error` is a cancellation.
  static bool isCancellation(const std::exception_ptr& error);

 private:
  struct State;

  template <typename T>
  static boost::asio::awaitable<void> discardResult(boost::asio::awaitable<T> work) {
    co_await std::move(work);
  }

  boost::asio::any_io_executor executor_;
  std::shared_ptr<State> state_;
};

}  // namespace nerix
