#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "snowflake/Snowflake.hpp"

namespace nerix {

// Makes time-ordered ids for one worker: 42 bits of milliseconds since the Nerix epoch, 10 bits
// of worker id, 12 bits of sequence within the millisecond.
class SnowflakeGenerator {
 public:
  static constexpr std::int64_t MAX_WORKER_ID = 1023;
  static constexpr std::int64_t MAX_SEQUENCE = 4095;

  // Returns Unix milliseconds.
  using NowFunction = std::function<std::int64_t()>;

  struct Options {
    std::optional<std::int64_t> workerId;
    NowFunction now;
  };

  SnowflakeGenerator();  // worker 0, system clock
  explicit SnowflakeGenerator(std::int64_t workerId);
  explicit SnowflakeGenerator(Options options);

  Snowflake generate();
  std::uint32_t getWorkerId() const { return workerId_; }

 private:
  std::int64_t waitUntilNextTimestamp() const;

  std::uint32_t workerId_ = 0;
  std::uint32_t sequence_ = 0;
  std::int64_t lastTimestamp_ = -1;
  NowFunction now_;
};

// The system clock in Unix milliseconds.
std::int64_t systemNowMs();

// Next id from the process-wide generator (worker 0, system clock), made on first use.
Snowflake generateSnowflake();
// One id from a fresh generator built from the options.
Snowflake generateSnowflake(SnowflakeGenerator::Options options);

}  // namespace nerix
