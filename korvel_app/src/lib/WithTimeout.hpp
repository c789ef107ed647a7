#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "lib/NerixError.hpp"
#include "lib/Scheduler.hpp"

namespace nerix {

// What a bounded operation yields: its value, or std::monostate for operations without one.
template <typename T>
using TimedResult = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

namespace with_timeout_detail {

template <typename T>
boost::asio::awaitable<TimedResult<T>> asResult(boost::asio::awaitable<T> work) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(work);
    co_return std::monostate{};
  } else {
    co_return co_await std::move(work);
  }
}

}  // namespace with_timeout_detail

// Completes with the outcome of `work`, or fails with a "TimeoutError" carrying `timeoutMessage`
// once `timeoutMs` of the scheduler's time passed first. Work that loses the race is not stopped
// (it may be a database write that must not be torn); its outcome is dropped.
template <typename T>
boost::asio::awaitable<TimedResult<T>> withTimeout(Scheduler& scheduler, std::int64_t timeoutMs,
                                                   std::string timeoutMessage,
                                                   boost::asio::awaitable<T> work) {
  using Result = TimedResult<T>;
  return boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                     void(std::exception_ptr, Result)>(
      [&scheduler, timeoutMs, message = std::move(timeoutMessage),
       work = std::move(work)](auto handler) mutable {
        using Handler = decltype(handler);
        struct Race {
          std::optional<Handler> handler;
          TimerHandle timer;
          void settle(std::exception_ptr error, Result result) {
            if (!handler) return;
            timer.cancel();
            auto done = std::move(*handler);
            handler.reset();
            auto executor = boost::asio::get_associated_executor(done);
            boost::asio::post(
                executor, [done = std::move(done), error, result = std::move(result)]() mutable {
                  done(error, std::move(result));
                });
          }
        };
        auto race = std::make_shared<Race>();
        race->handler.emplace(std::move(handler));
        auto executor = boost::asio::get_associated_executor(*race->handler);
        race->timer = scheduler.schedule(timeoutMs, [race, message] {
          race->settle(std::make_exception_ptr(TimeoutError(message)), Result{});
        });
        boost::asio::co_spawn(executor, with_timeout_detail::asResult<T>(std::move(work)),
                              [race](std::exception_ptr error, Result result) {
                                race->settle(error, std::move(result));
                              });
      },
      boost::asio::use_awaitable);
}

}  // namespace nerix
