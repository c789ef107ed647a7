/*
 * Runs the IP-authorisation polling loop and the resend countdown on state held in a Shared block,
 * so the polling coroutine and the scheduled countdown ticks can outlive the poller. start spawns
 * run in a CoroutineScope made on the first start. run polls, sleeps after each answer, and ends
 * on approval, on too many failures, or once the state leaves Polling. The countdown is a chain of
 * one-second scheduler ticks, each holding only a weak pointer. The destructor clears the
 * callbacks, so a late answer calls none of them.
 */
#include "actions/IpAuthorizationPoller.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lib/AsyncSleep.hpp"

namespace nerix {

namespace asio = boost::asio;

IpAuthorizationPoller::IpAuthorizationPoller(Scheduler& scheduler, Poll poll, Resend resend,
                                             Complete complete,
                                             std::int64_t resendAvailableInSeconds, Logger logger)
    : state_(std::make_shared<Shared>()) {
  state_->scheduler = &scheduler;
  state_->poll = std::move(poll);
  state_->resend = std::move(resend);
  state_->complete = std::move(complete);
  state_->logger = std::move(logger);
  // A negative value from the service clamps to 0, meaning the e-mail may be resent at once.
  state_->countdown = std::max<std::int64_t>(0, resendAvailableInSeconds);
}

IpAuthorizationPoller::~IpAuthorizationPoller() {
  stop();
  // The coroutine may still hold the shared state: it must not call back into the screen.
  state_->poll = nullptr;
  state_->complete = nullptr;
  state_->resend = nullptr;
}

void IpAuthorizationPoller::start(const asio::any_io_executor& executor) {
  // A second start while polling does nothing. A restart after Stopped or Failed resets the
  // failures and error and resumes the countdown from its current value.
  if (state_->state == State::Polling) return;
  state_->state = State::Polling;
  state_->failures = 0;
  state_->error.reset();
  startCountdown(state_, state_->countdown);
  if (!scope_) scope_ = std::make_unique<CoroutineScope>(executor, state_->logger);
  scope_->spawn("IP authorisation polling failed", run(state_));
  state_->changes.notifyChanged();
}

void IpAuthorizationPoller::stop() {
  state_->tick.cancel();
  if (state_->state == State::Polling) {
    state_->state = State::Stopped;
    state_->changes.notifyChanged();
  }
}

asio::awaitable<void> IpAuthorizationPoller::run(std::shared_ptr<Shared> shared) {
  while (shared->state == State::Polling) {
    IpAuthorizationPollResult result;
    std::exception_ptr failure;
    try {
      if (!shared->poll) co_return;
      auto work = shared->poll();
      ++shared->polls;
      shared->inFlight = true;
      result = co_await std::move(work);
    } catch (...) {
      failure = std::current_exception();
    }
    shared->inFlight = false;
    // A stop during the await makes the answer, or the failure, be ignored.
    if (shared->state != State::Polling) co_return;
    if (!failure) {
      // A completed answer without a token or user id counts as an ordinary success: failures
      // reset and polling goes on.
      if (result.completed && result.token && result.userId) {
        shared->state = State::Completed;
        shared->tick.cancel();
        shared->changes.notifyChanged();
        if (shared->complete) {
          auto completion = shared->complete(std::move(result));
          co_await std::move(completion);
        }
        co_return;
      }
      shared->failures = 0;
    } else {
      ++shared->failures;
      shared->logger.warn("IP authorization poll failed:", failure);
      // Failures only count in a row: fail, fail, success, fail leaves 1, while three failures in
      // a row end in Failed.
      if (shared->failures >= MAX_FAILURES) {
        shared->state = State::Failed;
        shared->error = std::string(MAX_RETRIES_MESSAGE);
        shared->tick.cancel();
        shared->logger.error(MAX_RETRIES_MESSAGE);
        shared->changes.notifyChanged();
        co_return;
      }
    }
    shared->changes.notifyChanged();
    // The sleep follows each answer, so 2000 ms separates an answer from the next poll, whatever
    // the poll took.
    co_await asyncSleep(*shared->scheduler, POLL_INTERVAL_MS, asio::use_awaitable);
  }
}

void IpAuthorizationPoller::startCountdown(const std::shared_ptr<Shared>& shared,
                                           std::int64_t seconds) {
  shared->countdown = std::max<std::int64_t>(0, seconds);
  shared->tick.cancel();
  if (shared->countdown > 0) scheduleTick(shared);
}

void IpAuthorizationPoller::scheduleTick(const std::shared_ptr<Shared>& shared) {
  // The weak pointer makes a tick that fires after the state is gone do nothing.
  shared->tick = shared->scheduler->schedule(1000, [weak = std::weak_ptr<Shared>(shared)] {
    const auto live = weak.lock();
    if (!live || live->countdown == 0) return;
    --live->countdown;
    // From 2, a tick leaves 1 and schedules another; the tick that reaches 0 ends the chain.
    if (live->countdown > 0) scheduleTick(live);
    live->changes.notifyChanged();
  });
}

asio::awaitable<bool> IpAuthorizationPoller::resend() {
  // A resend that throws leaves the countdown as it was.
  if (state_->countdown > 0 || !state_->resend) co_return false;
  auto work = state_->resend();
  co_await std::move(work);
  startCountdown(state_, RESEND_DELAY_SECONDS);
  state_->changes.notifyChanged();
  co_return true;
}

}  // namespace nerix
