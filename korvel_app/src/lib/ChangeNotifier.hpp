#pragma once

#include "lib/ListenerList.hpp"

namespace nerix {

// Tells observers that a store changed. Stores notify after every change; observers read the
// store synchronously in their callback.
class ChangeNotifier {
 public:
  using Listener = ListenerList<>::Listener;
  // Ends the observation when destroyed; safe to outlive the notifier.
  using Subscription = ListenerList<>::Subscription;

  ChangeNotifier() = default;
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;

  [[nodiscard]] Subscription subscribe(Listener listener) {
    return listeners_.subscribe(std::move(listener));
  }

  // Calls every listener; listeners may subscribe or unsubscribe while being called.
  void notifyChanged() const { listeners_.notify(); }

 private:
  ListenerList<> listeners_;
};

}  // namespace nerix
