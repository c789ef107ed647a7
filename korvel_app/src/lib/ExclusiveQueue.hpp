#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace nerix {

// Lets asynchronous operations run one at a time, in the order they asked. An operation awaits
// its turn and holds it until the returned Turn goes; a failing operation releases its turn like
// any other, so it never blocks the ones after it.
class ExclusiveQueue {
  struct State {
    bool busy = false;
    std::deque<std::function<void()>> waiters;
  };

 public:
  // The right to run; released when destroyed.
  class Turn {
   public:
    Turn() = default;
    explicit Turn(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Turn(Turn&& other) noexcept = default;
    Turn& operator=(Turn&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { release(); }

    void release();

   private:
    std::shared_ptr<State> state_;
  };

  ExclusiveQueue() = default;
  ExclusiveQueue(const ExclusiveQueue&) = delete;
  ExclusiveQueue& operator=(const ExclusiveQueue&) = delete;

  // Completes, on the awaiting coroutine's executor, once every earlier turn was released.
  boost::asio::awaitable<Turn> acquire();

  bool busy() const { return state_->busy; }
  std::size_t waiting() const { return state_->waiters.size(); }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace nerix
