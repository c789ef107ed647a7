/*
 * Checks EventLoop's threading and shutdown rules. Work posted before or after start runs in order
 * on a worker thread, and stop or destruction lets queued work finish. A stop with a grace period
 * ends work still in flight and runs the exit callback on the loop thread. An error escaping a
 * handler is logged without stopping the loop, and calling stop from the loop thread throws
 * std::logic_error. run, runUntil and drain drive the same context on the calling thread instead.
 */
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lib/EventLoop.hpp"
#include "support/LogCapture.hpp"

namespace nerix {
namespace {

using namespace std::chrono_literals;

// A wait far longer than any test: work that must be cut short, never waited for.
constexpr auto kForever = std::chrono::hours(1);

boost::asio::awaitable<int> answerAfterAHandler(EventLoop& loop) {
  // The zero-length timer forces a trip through a handler before the result is produced, so run
  // must actually process the loop.
  boost::asio::steady_timer timer(loop.context(), 0ms);
  co_await timer.async_wait(boost::asio::use_awaitable);
  co_return 42;
}

boost::asio::awaitable<void> failAfterAHandler(EventLoop& loop) {
  boost::asio::steady_timer timer(loop.context(), 0ms);
  co_await timer.async_wait(boost::asio::use_awaitable);
  throw std::runtime_error("the work failed");
}

TEST(EventLoop, RunsPostedWorkInOrderOnItsOwnThread) {
  EventLoop loop;
  std::vector<int> order;
  std::thread::id workerThread;
  loop.post([&] { order.push_back(1); });  // queued before the thread starts
  loop.start();
  std::promise<void> done;
  loop.post([&] {
    order.push_back(2);
    workerThread = std::this_thread::get_id();
    EXPECT_TRUE(loop.isLoopThread());
    done.set_value();
  });
  // Waiting on the promise makes sure the handler has run before stop is called.
  done.get_future().wait();
  loop.stop();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_NE(workerThread, std::this_thread::get_id());
  EXPECT_FALSE(loop.isLoopThread());
}

TEST(EventLoop, StopLetsQueuedWorkFinish) {
  int ran = 0;
  {
    EventLoop loop;
    loop.start();
    for (int i = 0; i < 100; ++i) loop.post([&] { ++ran; });
  }  // destruction stops and joins
  EXPECT_EQ(ran, 100);
}

TEST(EventLoop, StopWithAGraceEndsWorkInFlightAndRunsTheExitWorkOnTheLoopsThread) {
  EventLoop loop;
  std::thread::id exitThread;
  std::thread::id loopThread;
  bool queuedRan = false;
  boost::asio::steady_timer never(loop.context(), kForever);
  bool timerFired = false;
  // The exit work runs on the loop thread and is the only place `never` is cancelled. Its handler
  // therefore receives an error, and timerFired stays false.
  loop.start([&] {
    exitThread = std::this_thread::get_id();
    // What lives on the loop ends here, on its thread.
    never.cancel();
  });
  loop.post([&] {
    loopThread = std::this_thread::get_id();
    never.async_wait([&](const boost::system::error_code& error) { timerFired = !error; });
  });
  loop.post([&] { queuedRan = true; });
  // With a 1 ms grace period, queued work still runs, but the one-hour timer is ended by the exit
  // work rather than waited for.
  loop.stop(1ms);
  EXPECT_TRUE(queuedRan);
  EXPECT_FALSE(timerFired);
  EXPECT_EQ(exitThread, loopThread);
  EXPECT_NE(exitThread, std::this_thread::get_id());
}

TEST(EventLoop, AnErrorEscapingAHandlerOnItsThreadIsLoggedAndTheLoopGoesOn) {
  testing::LogCapture logs;
  EventLoop loop;
  bool ranAfter = false;
  loop.start();
  // The exception is logged once, and the next posted handler still runs.
  loop.post([] { throw std::runtime_error("a handler failed"); });
  loop.post([&] { ranAfter = true; });
  loop.stop();
  EXPECT_TRUE(ranAfter);
  EXPECT_EQ(logs.countContaining("a handler failed"), 1u);
}

TEST(EventLoop, CannotStopFromItsOwnThread) {
  EventLoop loop;
  loop.start();
  std::promise<bool> refused;
  loop.post([&] {
    try {
      // From inside a handler, stop throws std::logic_error instead of returning. The promise
      // reports which of the two happened.
      loop.stop();
      refused.set_value(false);
    } catch (const std::logic_error&) {
      refused.set_value(true);
    }
  });
  EXPECT_TRUE(refused.get_future().get());
}

TEST(EventLoop, RunsWorkOnTheCallingThreadAndGivesItsResultOrError) {
  EventLoop loop;
  bool onCaller = false;
  // The loop was never started, so this work runs when run drives the context on the caller, and
  // isLoopThread is true there.
  loop.post([&] { onCaller = loop.isLoopThread(); });
  EXPECT_EQ(loop.run(answerAfterAHandler(loop)), 42);
  EXPECT_TRUE(onCaller);
  EXPECT_THROW(loop.run(failAfterAHandler(loop)), std::runtime_error);
  // The loop is used again after an error.
  EXPECT_EQ(loop.run(answerAfterAHandler(loop)), 42);
}

TEST(EventLoop, RunUntilGoesOnAfterAHandlerStopsTheLoopAndFailsWhenNoWorkIsLeft) {
  EventLoop loop;
  int ran = 0;
  loop.post([&] {
    ++ran;
    // Stopping the context from a handler does not end runUntil: it keeps running until the
    // predicate holds.
    loop.context().stop();
  });
  loop.post([&] { ++ran; });
  loop.runUntil([&] { return ran == 2; });
  EXPECT_EQ(ran, 2);
  // Nothing is queued, so nothing could ever make the goal hold.
  EXPECT_THROW(loop.runUntil([] { return false; }), std::logic_error);
}

TEST(EventLoop, DrainLetsWorkInFlightFinishAndReturnsOnceNoneIsLeftOrTheTimeIsUp) {
  EventLoop loop;
  int ran = 0;
  for (int i = 0; i < 3; ++i) loop.post([&] { ++ran; });
  const auto start = std::chrono::steady_clock::now();
  // drain returns as soon as the queued work is done, far inside the one-hour limit.
  loop.drain(std::chrono::duration_cast<std::chrono::milliseconds>(kForever));
  EXPECT_EQ(ran, 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  boost::asio::steady_timer never(loop.context(), kForever);
  bool fired = false;
  never.async_wait([&](const boost::system::error_code& error) { fired = !error; });
  // With a one-hour timer pending, drain returns at the 1 ms limit without firing it.
  loop.drain(1ms);
  EXPECT_FALSE(fired);
}

}  // namespace
}  // namespace nerix
