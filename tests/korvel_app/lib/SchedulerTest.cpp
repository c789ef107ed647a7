/*
 * Checks the two schedulers and the asyncSleep adapter. ManualScheduler runs due timers in
 * due-time order, ties in scheduling order, with its clock set to each timer's due time;
 * cancelled, dropped or scheduler-outliving handles never fire. asyncSleep turns a scheduler timer
 * into an Asio operation that completes with operation_aborted when cancelled. AsioScheduler runs
 * callbacks on an io_context and reads wall-clock time.
 */
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <string>
#include <vector>

#include "lib/AsioScheduler.hpp"
#include "lib/AsyncSleep.hpp"
#include "lib/ManualScheduler.hpp"

namespace nerix {
namespace {

TEST(ManualScheduler, RunsTimersInDueOrderWithTheClockAtTheirDueTime) {
  ManualScheduler scheduler(1000);
  std::vector<std::string> fired;
  // Handles are kept in variables because dropping a handle cancels its timer, as the second test
  // shows.
  auto late = scheduler.schedule(
      300, [&] { fired.push_back("late@" + std::to_string(scheduler.nowMs())); });
  auto first = scheduler.schedule(
      100, [&] { fired.push_back("first@" + std::to_string(scheduler.nowMs())); });
  auto tie =
      scheduler.schedule(100, [&] { fired.push_back("tie@" + std::to_string(scheduler.nowMs())); });
  // A timer scheduled from a callback runs in the same advance when it falls due in range.
  auto chain = scheduler.schedule(150, [&] {
    fired.push_back("chain");
    // detach lets the chained timer run even though its handle is discarded at once.
    scheduler.schedule(50, [&] { fired.push_back("chained@" + std::to_string(scheduler.nowMs())); })
        .detach();
  });

  scheduler.advanceBy(250);
  // first and tie fall due at 1100 and run in scheduling order. chain runs at 1150 and schedules a
  // timer for 1200, which is still within 1250, so it runs in this same advance; late at 1300
  // waits.
  EXPECT_EQ(fired, (std::vector<std::string>{"first@1100", "tie@1100", "chain", "chained@1200"}));
  EXPECT_EQ(scheduler.nowMs(), 1250);
  EXPECT_TRUE(late.isPending());
  EXPECT_FALSE(first.isPending());
  scheduler.advanceBy(50);
  EXPECT_EQ(fired.back(), "late@1300");
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(ManualScheduler, CancelledAndDroppedTimersNeverRun) {
  ManualScheduler scheduler;
  int runs = 0;
  auto cancelled = scheduler.schedule(10, [&] { ++runs; });
  cancelled.cancel();
  {
    auto dropped = scheduler.schedule(10, [&] { ++runs; });
  }
  auto moved = scheduler.schedule(10, [&] { ++runs; });
  // Moving the handle keeps the timer alive, so of the three timers only this one is pending.
  TimerHandle target = std::move(moved);
  EXPECT_EQ(scheduler.pendingCount(), 1u);
  scheduler.advanceBy(180'000);
  EXPECT_EQ(runs, 1);
  // A handle may outlive its scheduler.
  TimerHandle survivor;
  {
    ManualScheduler shortLived;
    survivor = shortLived.schedule(5, [&] { ++runs; });
  }
  // Cancelling after the scheduler is gone must leave the callback unrun.
  survivor.cancel();
  EXPECT_EQ(runs, 1);
}

TEST(AsyncSleep, CompletesOnVirtualTimeAndCanBeCancelled) {
  boost::asio::io_context context;
  ManualScheduler scheduler(0);
  std::vector<std::string> events;
  boost::asio::co_spawn(
      context,
      [&]() -> boost::asio::awaitable<void> {
        // 180'000 ms of virtual time must pass before the coroutine wakes.
        co_await asyncSleep(scheduler, 180'000, boost::asio::use_awaitable);
        events.push_back("woke@" + std::to_string(scheduler.nowMs()));
      },
      boost::asio::detached);

  boost::asio::cancellation_signal signal;
  asyncSleep(
      scheduler, 50,
      boost::asio::bind_cancellation_slot(
          signal.slot(), boost::asio::bind_executor(context, [&](boost::system::error_code error) {
            events.push_back(error == boost::asio::error::operation_aborted ? "aborted" : "slept");
          })));
  // poll starts the coroutine and the sleeps. The signal then cancels the 50 ms sleep before any
  // virtual time passes, so its handler sees operation_aborted.
  context.poll();
  signal.emit(boost::asio::cancellation_type::all);
  context.poll();
  EXPECT_EQ(events, (std::vector<std::string>{"aborted"}));

  // One millisecond short of the due time, the coroutine has not resumed; the next millisecond
  // wakes it at exactly 180000.
  scheduler.advanceBy(179'999);
  context.poll();
  EXPECT_EQ(events.size(), 1u);
  scheduler.advanceBy(1);
  context.poll();
  EXPECT_EQ(events.back(), "woke@180000");
}

TEST(AsioScheduler, RunsOnTheIoContextAndHonoursCancel) {
  boost::asio::io_context context;
  AsioScheduler scheduler(context);
  std::vector<int> fired;
  auto a = scheduler.schedule(0, [&] { fired.push_back(1); });
  auto b = scheduler.schedule(0, [&] { fired.push_back(2); });
  b.cancel();
  // b was cancelled before run, so only a fires, and run returns once no work is left.
  context.run();
  EXPECT_EQ(fired, std::vector<int>{1});
  // nowMs is in Unix epoch milliseconds, not on a clock starting at zero.
  EXPECT_GT(scheduler.nowMs(), 1'600'000'000'000);
}

}  // namespace
}  // namespace nerix
