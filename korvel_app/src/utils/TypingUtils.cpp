/*
 * Throttles the user's typing signal to the service and keeps the local indicator in step.
 * typing() shows the user's indicator, schedules one signal 1.5 s ahead and sets the earliest time
 * of the next scheduling. clear() undoes both for the current channel. sendTyping() posts the
 * signal as a detached coroutine.
 */
#include "utils/TypingUtils.hpp"

#include "Endpoints.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/HttpClient.hpp"
#include "lib/Scheduler.hpp"

namespace nerix {

TypingUtils::TypingUtils(HttpClient& http, Scheduler& scheduler, TypingIndicators& indicators,
                         CoroutineScope& scope, Logger logger)
    : http_(http),
      scheduler_(scheduler),
      indicators_(indicators),
      scope_(scope),
      logger_(std::move(logger)) {}

void TypingUtils::typing(Snowflake channelId) {
  const auto now = scheduler_.nowMs();
  // Example: at t=0 with 2 typers, a signal is set for 1500 and nextSend_ for 8000. A call at 3000
  // returns here, and one at 9000 schedules again. With 6 typers the window is 10000.
  if (currentChannelId_ == channelId && nextSend_ && *nextSend_ > now) return;
  if (!hasStarted_ || currentChannelId_ != channelId) {
    indicators_.startTyping(channelId);
    hasStarted_ = true;
  }
  currentChannelId_ = channelId;
  // A signal for another channel that has not gone out yet is dropped.
  timer_ = scheduler_.schedule(FIRST_SIGNAL_DELAY_MS, [this, channelId] { sendTyping(channelId); });
  nextSend_ =
      now + (indicators_.typingCount(channelId) > BUSY_TYPERS ? BUSY_THROTTLE_MS : THROTTLE_MS);
}

void TypingUtils::clear(Snowflake channelId) {
  if (currentChannelId_ != channelId || !hasStarted_) return;
  timer_.cancel();
  indicators_.stopTyping(channelId);
  hasStarted_ = false;
  // Reset so that the first typing() after clearing schedules at once.
  nextSend_.reset();
}

void TypingUtils::sendTyping(Snowflake channelId) {
  scope_.spawn(
      "typing signal",
      [](HttpClient& http, Logger logger, Snowflake channel) -> boost::asio::awaitable<void> {
        try {
          co_await http.post(Endpoints::CHANNEL_TYPING(channel.toString()));
        } catch (...) {
          // A missed typing signal is not worth the user's attention.
          logger.warn("Failed to send typing indicator to channel " + channel.toString(),
                      std::current_exception());
        }
      }(http_, logger_, channelId));
}

}  // namespace nerix
