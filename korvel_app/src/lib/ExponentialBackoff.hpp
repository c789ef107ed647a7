#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace nerix {

// Delays for repeated attempts: minimum × factor^(attempt − 1), capped at the maximum, with an
// optional random spread of ± jitterFactor × delay, clamped back into [minimum, maximum].
class ExponentialBackoff {
 public:
  struct Options {
    double minDelay = 1000;
    double maxDelay = 30000;
    double factor = 2;
    std::optional<int> maxNumOfAttempts;  // unlimited when absent
    bool jitter = true;
    double jitterFactor = 0.25;
  };
  // Returns a uniformly distributed number in [0, 1).
  using RandomSource = std::function<double()>;

  // Throws std::invalid_argument for settings out of range.
  explicit ExponentialBackoff(Options options, RandomSource random = {});

  // Counts an attempt and returns its delay in milliseconds.
  std::int64_t next();
  void reset() { attempts_ = 0; }
  bool isExhausted() const {
    return options_.maxNumOfAttempts && attempts_ >= *options_.maxNumOfAttempts;
  }
  int getCurrentAttempts() const { return attempts_; }

 private:
  Options options_;
  RandomSource random_;
  int attempts_ = 0;
};

}  // namespace nerix
