#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <memory>

#include "lib/Scheduler.hpp"

namespace nerix {

// Completes after `delayMs` of the scheduler's time, with operation_aborted when cancelled
// through the completion's cancellation slot. The completion always runs on the handler's own
// executor, also when a manual scheduler fires the timer from test code.
template <typename CompletionToken>
auto asyncSleep(Scheduler& scheduler, std::int64_t delayMs, CompletionToken&& token) {
  return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code)>(
      [&scheduler, delayMs](auto handler) {
        using Handler = decltype(handler);
        struct Operation {
          explicit Operation(Handler h) : handler(std::move(h)) {}
          Handler handler;
          TimerHandle timer;
          bool done = false;
          void complete(boost::system::error_code error) {
            if (done) return;
            done = true;
            boost::asio::get_associated_cancellation_slot(handler).clear();
            auto executor = boost::asio::get_associated_executor(handler);
            boost::asio::post(executor, [h = std::move(handler), error]() mutable { h(error); });
          }
        };
        auto operation = std::make_shared<Operation>(std::move(handler));
        auto slot = boost::asio::get_associated_cancellation_slot(operation->handler);
        operation->timer = scheduler.schedule(delayMs, [operation] { operation->complete({}); });
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr(operation)](boost::asio::cancellation_type) {
            if (const auto live = weak.lock()) {
              live->timer.cancel();
              live->complete(boost::asio::error::operation_aborted);
            }
          });
        }
      },
      token);
}

}  // namespace nerix
