/*
 * Keeps up to three notices, each paired by position with a timer that dismisses it after 5000 ms.
 * show appends a notice and arms its timer, dismiss and clear remove notices, and each change
 * notifies listeners.
 */
#include "stores/ToastStore.hpp"

#include "lib/Scheduler.hpp"

namespace nerix {

std::uint64_t ToastStore::show(std::string text) {
  const auto id = nextId_++;
  // At the limit the oldest toast and its timer go first, so after four shows toasts 2, 3 and 4
  // remain.
  if (toasts_.size() == MAX_SHOWN) {
    toasts_.pop_front();
    expiries_.pop_front();
  }
  toasts_.push_back(ToastRecord{id, std::move(text)});
  expiries_.push_back(scheduler_.schedule(SHOWN_MS, [this, id] { dismiss(id); }));
  changes_.notifyChanged();
  return id;
}

void ToastStore::dismiss(std::uint64_t id) {
  // An unknown or already dismissed id is ignored and notifies nobody.
  for (std::size_t i = 0; i < toasts_.size(); ++i) {
    if (toasts_[i].id != id) continue;
    toasts_.erase(toasts_.begin() + static_cast<std::ptrdiff_t>(i));
    // The handle goes last: this may run inside its own timer.
    auto expiry = std::move(expiries_[i]);
    expiries_.erase(expiries_.begin() + static_cast<std::ptrdiff_t>(i));
    changes_.notifyChanged();
    return;
  }
}

void ToastStore::clear() {
  if (toasts_.empty()) return;
  toasts_.clear();
  expiries_.clear();
  changes_.notifyChanged();
}

}  // namespace nerix
