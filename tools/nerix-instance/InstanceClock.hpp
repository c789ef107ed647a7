#pragma once

#include <chrono>

namespace nerix::instance {

// The wall clock the instance judges expiry by (tickets, codes, sudo tokens, resend limits). Tests
// move it forward through the control surface instead of waiting.
class InstanceClock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  [[nodiscard]] TimePoint now() const { return std::chrono::system_clock::now() + offset_; }
  void advance(std::chrono::milliseconds by) { offset_ += by; }
  [[nodiscard]] std::chrono::milliseconds offset() const { return offset_; }

 private:
  std::chrono::milliseconds offset_{0};
};

}  // namespace nerix::instance
