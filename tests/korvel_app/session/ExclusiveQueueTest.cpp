/*
 * Checks that ExclusiveQueue runs coroutines one at a time in the order they asked. Each test
 * operation takes a turn from acquire(), logs its start, sleeps on the manual scheduler's virtual
 * time, logs its end and may then throw. Three of them are started together and driven until all
 * are done.
 */
#include <gtest/gtest.h>

#include <boost/asio/use_awaitable.hpp>

#include "AwaitHelpers.hpp"
#include "lib/AsyncSleep.hpp"
#include "lib/ExclusiveQueue.hpp"
#include "lib/NerixError.hpp"

namespace nerix {
namespace {

using testing::start;

boost::asio::awaitable<void> operation(ExclusiveQueue& queue, ManualScheduler& scheduler,
                                       std::vector<std::string>& log, std::string name,
                                       std::int64_t durationMs, bool fail) {
  // Kept in a named local so it lives to the end of the coroutine, including the throw path. The
  // test expects the next caller to log its start only after this one logs its end.
  const auto turn = co_await queue.acquire();
  log.push_back(name + " start");
  co_await asyncSleep(scheduler, durationMs, boost::asio::use_awaitable);
  log.push_back(name + " end");
  if (fail) throw ProtocolError(name + " failed");
}

TEST(ExclusiveQueue, OperationsRunOneAtATimeInCallOrderAndAFailureDoesNotBlock) {
  boost::asio::io_context context;
  ManualScheduler scheduler(0);
  ExclusiveQueue queue;
  std::vector<std::string> log;
  // Later callers are shorter: without the queue they would finish first.
  auto first = start(context, operation(queue, scheduler, log, "a", 300, false));
  auto second = start(context, operation(queue, scheduler, log, "b", 200, true));
  auto third = start(context, operation(queue, scheduler, log, "c", 100, false));
  testing::runUntil(context, &scheduler,
                    [&] { return first.done() && second.done() && third.done(); });
  EXPECT_EQ(log,
            (std::vector<std::string>{"a start", "a end", "b start", "b end", "c start", "c end"}));
  EXPECT_NO_THROW(first.get());
  EXPECT_THROW(second.get(), NerixError);
  EXPECT_NO_THROW(third.get());
  // The operations run back to back from time 0, so 300 + 200 + 100 = 600. Had they overlapped,
  // the clock would stop at 300.
  EXPECT_EQ(scheduler.nowMs(), 600);
  EXPECT_FALSE(queue.busy());
  EXPECT_EQ(queue.waiting(), 0u);
}

}  // namespace
}  // namespace nerix
