#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <string>

#include "lib/ManualScheduler.hpp"
#include "support/AwaitableRunner.hpp"

namespace nerix::testing {

struct Done {};

// Coroutines take what they use as parameters: a capturing lambda would be gone before they end.
inline boost::asio::awaitable<Done> toDone(boost::asio::awaitable<void> work) {
  co_await std::move(work);
  co_return Done{};
}

// Runs an awaitable to its end; virtual time jumps to the next timer whenever nothing else can
// run (with `scheduler` null it never moves).
template <typename T>
T await(boost::asio::io_context& context, ManualScheduler* scheduler,
        boost::asio::awaitable<T> work) {
  Started<T> started(context, std::move(work));
  runUntil(context, scheduler, [&] { return started.done(); });
  return started.get();
}

inline void awaitVoid(boost::asio::io_context& context, ManualScheduler* scheduler,
                      boost::asio::awaitable<void> work) {
  await(context, scheduler, toDone(std::move(work)));
}

// The message of the error an awaitable ends with; "" when it succeeds.
inline std::string errorOf(boost::asio::io_context& context, ManualScheduler* scheduler,
                           boost::asio::awaitable<void> work) {
  try {
    awaitVoid(context, scheduler, std::move(work));
    return "";
  } catch (const std::exception& error) {
    return error.what();
  }
}

// Started work whose outcome is collected later.
inline Started<Done> start(boost::asio::io_context& context, boost::asio::awaitable<void> work) {
  return Started<Done>(context, toDone(std::move(work)));
}

}  // namespace nerix::testing
