#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <optional>
#include <thread>

namespace nerix {

// The client core's single event thread: requests, timers, storage and gateway frames all
// complete here, so the stores need no locks.
class EventLoop {
 public:
  EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop();

  boost::asio::io_context& context() { return context_; }
  // Starts the thread; work posted before start runs once it is running.
  void start();
  // Runs `work` on the loop's thread.
  void post(std::function<void()> work);
  // Lets queued work finish, then ends the thread.
  void stop();
  bool isLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  boost::asio::io_context context_{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  std::thread thread_;
};

}  // namespace nerix
