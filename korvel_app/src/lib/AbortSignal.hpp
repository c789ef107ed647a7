#pragma once

#include "lib/ChangeNotifier.hpp"

namespace nerix {

// Cancels the operations that watch it; once aborted it stays aborted.
class AbortSignal {
 public:
  void abort() {
    if (aborted_) return;
    aborted_ = true;
    listeners_.notifyChanged();
  }
  bool aborted() const { return aborted_; }
  [[nodiscard]] ChangeNotifier::Subscription onAbort(ChangeNotifier::Listener listener) {
    return listeners_.subscribe(std::move(listener));
  }

 private:
  bool aborted_ = false;
  ChangeNotifier listeners_;
};

}  // namespace nerix
