/*
 * Hands out ids for one worker, each built from milliseconds since the Nerix epoch, the worker id
 * and a sequence number within the millisecond. generate reads the injected clock and never lets
 * time go backwards. It steps sequence_ within a millisecond, and when the sequence wraps it waits
 * in waitUntilNextTimestamp for the next millisecond. lastTimestamp_ and sequence_ carry state
 * from one call to the next.
 */
#include "snowflake/SnowflakeGenerator.hpp"

#include <chrono>
#include <stdexcept>
#include <string>

namespace nerix {
namespace {

std::uint32_t checkedWorkerId(std::int64_t workerId) {
  if (workerId < 0 || workerId > SnowflakeGenerator::MAX_WORKER_ID) {
    throw std::invalid_argument("Worker ID must be between 0 and " +
                                std::to_string(SnowflakeGenerator::MAX_WORKER_ID));
  }
  return static_cast<std::uint32_t>(workerId);
}

}  // namespace

std::int64_t systemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

SnowflakeGenerator::SnowflakeGenerator() : SnowflakeGenerator(Options{}) {}

SnowflakeGenerator::SnowflakeGenerator(std::int64_t workerId)
    : SnowflakeGenerator(Options{workerId, nullptr}) {}

// A missing worker id means 0, and a missing clock means the system clock. A worker id outside
// 0..1023 throws std::invalid_argument.
SnowflakeGenerator::SnowflakeGenerator(Options options)
    : workerId_(checkedWorkerId(options.workerId.value_or(0))),
      now_(options.now ? std::move(options.now) : NowFunction(systemNowMs)) {}

Snowflake SnowflakeGenerator::generate() {
  std::int64_t t = now_() - SNOWFLAKE_EPOCH;
  // A clock that stepped backwards must not produce ids older than ones already handed out.
  if (t < lastTimestamp_) t = lastTimestamp_;
  // Within one millisecond the sequence counts up. After 4095 it wraps to 0, and the id moves to
  // the next millisecond instead.
  if (t == lastTimestamp_) {
    sequence_ = (sequence_ + 1) & MAX_SEQUENCE;
    if (sequence_ == 0) t = waitUntilNextTimestamp();
  } else {
    sequence_ = 0;
  }
  lastTimestamp_ = t;
  // With t = 1, worker 2 and sequence 3, the id is (1 << 22) | (2 << 12) | 3 = 4202499.
  return Snowflake((static_cast<std::uint64_t>(t) << 22) |
                   (static_cast<std::uint64_t>(workerId_) << 12) | sequence_);
}

// Busy-waits on the clock. lastTimestamp_ still holds the millisecond whose sequence ran out.
std::int64_t SnowflakeGenerator::waitUntilNextTimestamp() const {
  std::int64_t t = now_() - SNOWFLAKE_EPOCH;
  while (t <= lastTimestamp_) t = now_() - SNOWFLAKE_EPOCH;
  return t;
}

Snowflake generateSnowflake() {
  // Built on the first call; successive calls share its time and sequence state, so their ids keep
  // increasing.
  static SnowflakeGenerator generator;
  return generator.generate();
}

Snowflake generateSnowflake(SnowflakeGenerator::Options options) {
  return SnowflakeGenerator(std::move(options)).generate();
}

}  // namespace nerix
