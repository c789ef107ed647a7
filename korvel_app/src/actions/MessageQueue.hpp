#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include "lib/ExclusiveQueue.hpp"
#include "lib/Logger.hpp"
#include "lib/Scheduler.hpp"

namespace nerix {

// What the work of one queue item came to: the service's answer, a failure, or a request to run
// the same item again after a wait.
struct MessageQueueOutcome {
  std::optional<boost::json::value> response;
  std::exception_ptr error;
  bool retry = false;
  // The wait before the retry; the queue's default when absent.
  std::optional<std::int64_t> retryAfterMs;

  static MessageQueueOutcome success(boost::json::value response);
  static MessageQueueOutcome failure(std::exception_ptr error);
  static MessageQueueOutcome retryAfter(std::optional<std::int64_t> ms);
};

// The one queue of the client through which every message send and edit goes: one item at a
// time, in the order they came, whatever their channel. An item that asks to be retried (a rate
// limit) keeps its place at the head: nothing after it runs before it is done.
class MessageQueue {
 public:
  static constexpr std::int64_t DEFAULT_RETRY_AFTER_MS = 100;
  using Work = std::function<boost::asio::awaitable<MessageQueueOutcome>()>;

  MessageQueue(Scheduler& scheduler, Logger logger);
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Runs `work` once every item before it is done, and again after each retry it asks for. The
  // outcome of its last run; a dropped item (the queue was cleared) ends as a failure without
  // running again. Never throws: work that throws is logged and ends as a failure.
  boost::asio::awaitable<MessageQueueOutcome> run(Work work);

  // Drops every item still waiting and cuts short a retry's wait (the session ended or the
  // account changed): nothing queued goes out under another account.
  void clear();

  // Items waiting or running.
  std::size_t size() const { return size_; }

 private:
  Scheduler& scheduler_;
  Logger logger_;
  ExclusiveQueue turns_;
  boost::asio::cancellation_signal retryWait_;
  std::uint64_t generation_ = 0;
  std::size_t size_ = 0;
};

}  // namespace nerix
