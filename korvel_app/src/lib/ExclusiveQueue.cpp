#include "lib/ExclusiveQueue.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace nerix {

namespace asio = boost::asio;

void ExclusiveQueue::Turn::release() {
  const auto state = std::move(state_);
  if (!state) return;
  if (state->waiters.empty()) {
    state->busy = false;
    return;
  }
  // The turn passes straight to the next waiter: the queue stays busy.
  auto next = std::move(state->waiters.front());
  state->waiters.pop_front();
  next();
}

// Not a coroutine: the waiter is registered by a plain operation that completes later.
asio::awaitable<ExclusiveQueue::Turn> ExclusiveQueue::acquire() {
  return asio::async_initiate<decltype(asio::use_awaitable), void(Turn)>(
      [state = state_](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto grant = [shared, executor, state] {
          asio::post(executor, [shared, state] { (*shared)(Turn(state)); });
        };
        if (state->busy) {
          state->waiters.push_back(std::move(grant));
        } else {
          state->busy = true;
          grant();
        }
      },
      asio::use_awaitable);
}

}  // namespace nerix
