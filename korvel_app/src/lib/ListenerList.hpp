#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace nerix {

// Listeners of one kind of event. Subscriptions end when destroyed and may outlive the list;
// listeners may subscribe or unsubscribe while being called.
template <typename... Args>
class ListenerList {
 public:
  using Listener = std::function<void(const Args&...)>;
  using Table = std::map<std::uint64_t, Listener>;

  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::weak_ptr<Table> table, std::uint64_t id)
        : table_(std::move(table)), id_(id) {}
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
      if (this != &other) {
        reset();
        table_ = std::move(other.table_);
        id_ = other.id_;
      }
      return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
      if (const auto table = table_.lock()) table->erase(id_);
      table_.reset();
    }

   private:
    std::weak_ptr<Table> table_;
    std::uint64_t id_ = 0;
  };

  ListenerList() = default;
  ListenerList(const ListenerList&) = delete;
  ListenerList& operator=(const ListenerList&) = delete;

  [[nodiscard]] Subscription subscribe(Listener listener) {
    const auto id = nextId_++;
    table_->emplace(id, std::move(listener));
    return Subscription(table_, id);
  }

  void clear() { table_->clear(); }
  bool empty() const { return table_->empty(); }

  void notify(const Args&... args) const {
    // The table is held for the call: a listener may destroy the owner of this list.
    const auto table = table_;
    const auto snapshot = *table;
    for (const auto& [id, listener] : snapshot) {
      if (table->contains(id)) listener(args...);
    }
  }

 private:
  std::shared_ptr<Table> table_ = std::make_shared<Table>();
  std::uint64_t nextId_ = 0;
};

}  // namespace nerix
