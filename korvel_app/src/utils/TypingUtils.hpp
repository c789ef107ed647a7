#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "lib/Logger.hpp"
#include "lib/TimerHandle.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class CoroutineScope;
class HttpClient;
class Scheduler;

// Who types where, as the typing indicator shows it: the throttle adds and removes the user's
// own entry and reads how busy a channel is.
class TypingIndicators {
 public:
  virtual ~TypingIndicators() = default;
  virtual void startTyping(Snowflake channelId) = 0;
  virtual void stopTyping(Snowflake channelId) = 0;
  // Users typing in the channel now.
  virtual std::size_t typingCount(Snowflake channelId) const = 0;
};

// The user's typing signal: the first one 1.5 s after typing starts, then at most one every 8 s
// (10 s where more than five type). It remembers one channel: typing elsewhere moves it there.
class TypingUtils {
 public:
  static constexpr std::int64_t FIRST_SIGNAL_DELAY_MS = 1500;
  static constexpr std::int64_t THROTTLE_MS = 8000;
  static constexpr std::int64_t BUSY_THROTTLE_MS = 10000;
  static constexpr std::size_t BUSY_TYPERS = 5;

  TypingUtils(HttpClient& http, Scheduler& scheduler, TypingIndicators& indicators,
              CoroutineScope& scope, Logger logger);
  TypingUtils(const TypingUtils&) = delete;
  TypingUtils& operator=(const TypingUtils&) = delete;

  // The composer's text changed in the channel.
  void typing(Snowflake channelId);
  // The user stopped (sent, emptied the text, or the composer closed).
  void clear(Snowflake channelId);

 private:
  void sendTyping(Snowflake channelId);

  HttpClient& http_;
  Scheduler& scheduler_;
  TypingIndicators& indicators_;
  CoroutineScope& scope_;
  Logger logger_;
  std::optional<Snowflake> currentChannelId_;
  std::optional<std::int64_t> nextSend_;
  TimerHandle timer_;
  bool hasStarted_ = false;
};

}  // namespace nerix
