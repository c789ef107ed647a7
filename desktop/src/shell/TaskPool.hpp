#pragma once

#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <functional>

namespace nerix::desktop {

// The shell's asynchronous task pool: work that must not block the event loop (opening a
// browser, the update check).
class TaskPool {
 public:
  explicit TaskPool(std::size_t threads = 2) : pool_(threads) {}
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool() { pool_.join(); }

  void post(std::function<void()> task);
  // Waits for queued tasks and ends the threads.
  void join() { pool_.join(); }

 private:
  boost::asio::thread_pool pool_;
};

}  // namespace nerix::desktop
