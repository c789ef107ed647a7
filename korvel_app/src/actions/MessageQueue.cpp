/*
 * Runs work items one at a time in arrival order: each run call takes an exclusive turn before
 * invoking its work and keeps it until it returns. A retry outcome sleeps on the scheduler while
 * still holding the turn, then runs the work again. clear() bumps a generation that each run
 * captured on entry and cancels the retry sleep, so waiting and retrying items end as failures.
 */
#include "actions/MessageQueue.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

#include "lib/AsyncSleep.hpp"

namespace nerix {

namespace asio = boost::asio;

MessageQueueOutcome MessageQueueOutcome::success(boost::json::value response) {
  MessageQueueOutcome outcome;
  outcome.response = std::move(response);
  return outcome;
}

MessageQueueOutcome MessageQueueOutcome::failure(std::exception_ptr error) {
  MessageQueueOutcome outcome;
  outcome.error = std::move(error);
  return outcome;
}

MessageQueueOutcome MessageQueueOutcome::retryAfter(std::optional<std::int64_t> ms) {
  MessageQueueOutcome outcome;
  outcome.retry = true;
  outcome.retryAfterMs = ms;
  return outcome;
}

MessageQueue::MessageQueue(Scheduler& scheduler, Logger logger)
    : scheduler_(scheduler), logger_(std::move(logger)) {}

asio::awaitable<MessageQueueOutcome> MessageQueue::run(Work work) {
  // Compared on each pass; any clear() after this point makes it differ.
  const auto generation = generation_;
  ++size_;
  struct Leave {
    std::size_t& size;
    ~Leave() { --size; }
  } leave{size_};
  const auto dropped = [] {
    return MessageQueueOutcome::failure(
        std::make_exception_ptr(std::runtime_error("The message queue was cleared")));
  };
  // Holding the turn through a retry's wait keeps the item at the head of the queue.
  const auto turn = co_await turns_.acquire();
  while (true) {
    if (generation != generation_) co_return dropped();
    MessageQueueOutcome outcome;
    try {
      outcome = co_await work();
    } catch (...) {
      logger_.error("Unhandled error while draining queue item", std::current_exception());
      co_return MessageQueueOutcome::failure(std::current_exception());
    }
    if (!outcome.retry) co_return outcome;
    // Takes clear()'s cancellation as an error code rather than an exception, so the loop goes on
    // to the generation check and ends with the dropped failure.
    boost::system::error_code cut;
    co_await asyncSleep(scheduler_, outcome.retryAfterMs.value_or(DEFAULT_RETRY_AFTER_MS),
                        asio::bind_cancellation_slot(
                            retryWait_.slot(), asio::redirect_error(asio::use_awaitable, cut)));
  }
}

void MessageQueue::clear() {
  ++generation_;
  retryWait_.emit(asio::cancellation_type::all);
}

}  // namespace nerix
