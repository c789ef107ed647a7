#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "lib/ChangeNotifier.hpp"
#include "lib/TimerHandle.hpp"

namespace nerix {

class Scheduler;

// A short notice the window shows for a few seconds ("Scheduled message for …").
struct ToastRecord {
  std::uint64_t id = 0;
  std::string text;
};

// The notices on screen, oldest first; each goes by itself after a while, the oldest at once when
// too many pile up.
class ToastStore {
 public:
  static constexpr std::int64_t SHOWN_MS = 5000;
  static constexpr std::size_t MAX_SHOWN = 3;

  explicit ToastStore(Scheduler& scheduler) : scheduler_(scheduler) {}
  ToastStore(const ToastStore&) = delete;
  ToastStore& operator=(const ToastStore&) = delete;

  const std::deque<ToastRecord>& toasts() const { return toasts_; }
  std::uint64_t show(std::string text);
  void dismiss(std::uint64_t id);
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  Scheduler& scheduler_;
  std::deque<ToastRecord> toasts_;
  // One per toast, in the same order.
  std::deque<TimerHandle> expiries_;
  std::uint64_t nextId_ = 1;
  ChangeNotifier changes_;
};

}  // namespace nerix
