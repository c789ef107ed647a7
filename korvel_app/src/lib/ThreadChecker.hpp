#pragma once

#include <thread>

namespace nerix {

// Remembers the thread that made it, for code that must stay on one thread: the client core's
// event loop, or the shell's main thread. A copy checks the same thread.
class ThreadChecker {
 public:
  ThreadChecker() = default;

  bool isCurrent() const { return std::this_thread::get_id() == thread_; }

 private:
  std::thread::id thread_ = std::this_thread::get_id();
};

namespace thread_check_detail {
// Reports a call on the wrong thread on standard error and aborts.
[[noreturn]] void fail(const char* condition, const char* file, int line);
}  // namespace thread_check_detail

}  // namespace nerix

// Debug builds stop the program when `onThread`, the condition that the code runs on the thread
// it needs, does not hold: a call that crossed between the shell's main thread and the core's
// loop without being posted. Release builds never evaluate it.
#ifdef NDEBUG
#define NERIX_ASSERT_ON_THREAD(onThread) static_cast<void>(sizeof((onThread) ? 1 : 0))
#else
#define NERIX_ASSERT_ON_THREAD(onThread) \
  ((onThread) ? static_cast<void>(0)     \
              : ::nerix::thread_check_detail::fail(#onThread, __FILE__, __LINE__))
#endif
