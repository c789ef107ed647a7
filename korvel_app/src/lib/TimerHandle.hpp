#pragma once

#include <functional>
#include <memory>

namespace nerix {

// State shared between a scheduler and the handle of one timer.
struct TimerState {
  std::function<void()> callback;
  std::function<void()> onCancel;  // lets the scheduler release what it holds for the timer
  bool pending = true;

  // Runs the callback once; later calls and cancelled timers do nothing.
  void fire() {
    if (!pending) return;
    pending = false;
    onCancel = nullptr;
    auto run = std::move(callback);
    callback = nullptr;
    if (run) run();
  }
};

// Owns one scheduled callback: destroying or cancelling the handle stops it from running.
class TimerHandle {
 public:
  TimerHandle() = default;
  explicit TimerHandle(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
  TimerHandle(TimerHandle&&) noexcept = default;
  TimerHandle& operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  TimerHandle(const TimerHandle&) = delete;
  TimerHandle& operator=(const TimerHandle&) = delete;
  ~TimerHandle() { cancel(); }

  void cancel() {
    if (!state_) return;
    const auto state = std::move(state_);
    if (!state->pending) return;
    state->pending = false;
    state->callback = nullptr;
    if (auto onCancel = std::move(state->onCancel)) onCancel();
  }

  // Lets the timer run without an owner.
  void detach() { state_.reset(); }

  bool isPending() const { return state_ && state_->pending; }

 private:
  std::shared_ptr<TimerState> state_;
};

}  // namespace nerix
