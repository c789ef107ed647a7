#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>

namespace nerix {

// Runs a function on the executor after the current handler, once for any number of requests
// made before it runs: a watcher of several stores reacts once to a burst of changes, after the
// operation that made them has finished. Destroying the task cancels a queued run.
class CoalescedTask {
 public:
  CoalescedTask(boost::asio::any_io_executor executor, std::function<void()> work);
  ~CoalescedTask();
  CoalescedTask(const CoalescedTask&) = delete;
  CoalescedTask& operator=(const CoalescedTask&) = delete;

  void request();
  bool queued() const { return state_->queued; }

 private:
  struct State {
    std::function<void()> work;
    bool queued = false;
    bool alive = true;
  };

  boost::asio::any_io_executor executor_;
  std::shared_ptr<State> state_;
};

}  // namespace nerix
