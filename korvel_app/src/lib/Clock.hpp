#pragma once

#include <cstdint>

namespace nerix {

// The one source of the current time for the client core, so that tests can run on virtual time.
class Clock {
 public:
  virtual ~Clock() = default;
  // Unix milliseconds.
  virtual std::int64_t nowMs() const = 0;
};

}  // namespace nerix
