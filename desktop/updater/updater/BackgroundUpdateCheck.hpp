#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "updater/UpdateService.hpp"

namespace nerix::updater {

// The shell's one look for a new version of itself, a while after start-up. The wait runs on a
// thread of its own (the task pool stays free for the page's calls); when it is over, the check
// itself is handed to the task pool. Cancelling ends the wait, makes a check not yet started do
// nothing, and waits for one under way, so that quitting never races it.
class BackgroundUpdateCheck : public std::enable_shared_from_this<BackgroundUpdateCheck> {
 public:
  static constexpr std::chrono::milliseconds DEFAULT_DELAY{8000};
  // Hands work to the task pool.
  using Post = std::function<void(std::function<void()> work)>;

  BackgroundUpdateCheck(std::shared_ptr<UpdateService> service, UpdateService::Emit emit,
                        std::chrono::milliseconds delay = DEFAULT_DELAY)
      : service_(std::move(service)), emit_(std::move(emit)), delay_(delay) {}
  ~BackgroundUpdateCheck();
  BackgroundUpdateCheck(const BackgroundUpdateCheck&) = delete;
  BackgroundUpdateCheck& operator=(const BackgroundUpdateCheck&) = delete;

  // Starts the wait; a second call does nothing. The object must be owned by a shared_ptr.
  void start(Post post);
  void cancel();

 private:
  void check();

  std::shared_ptr<UpdateService> service_;
  UpdateService::Emit emit_;
  std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool cancelled_ = false;
  bool running_ = false;
  std::thread timer_;
};

}  // namespace nerix::updater
