#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace nerix {

// Tells observers that a store changed. Stores notify after every change; observers read the
// store synchronously in their callback.
class ChangeNotifier {
 public:
  using Listener = std::function<void()>;

  // Ends the observation when destroyed; safe to outlive the notifier.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::weak_ptr<std::map<std::uint64_t, Listener>> listeners, std::uint64_t id)
        : listeners_(std::move(listeners)), id_(id) {}
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
      if (this != &other) {
        reset();
        listeners_ = std::move(other.listeners_);
        id_ = other.id_;
      }
      return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
      if (const auto listeners = listeners_.lock()) listeners->erase(id_);
      listeners_.reset();
    }

   private:
    std::weak_ptr<std::map<std::uint64_t, Listener>> listeners_;
    std::uint64_t id_ = 0;
  };

  ChangeNotifier() = default;
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;

  [[nodiscard]] Subscription subscribe(Listener listener) {
    const auto id = nextId_++;
    listeners_->emplace(id, std::move(listener));
    return Subscription(listeners_, id);
  }

  // Calls every listener; listeners may subscribe or unsubscribe while being called.
  void notifyChanged() const {
    const auto snapshot = *listeners_;
    for (const auto& [id, listener] : snapshot) {
      if (listeners_->contains(id)) listener();
    }
  }

 private:
  std::shared_ptr<std::map<std::uint64_t, Listener>> listeners_ =
      std::make_shared<std::map<std::uint64_t, Listener>>();
  std::uint64_t nextId_ = 0;
};

}  // namespace nerix
