#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "lib/CoroutineScope.hpp"
#include "lib/NerixError.hpp"
#include "support/LogCapture.hpp"

namespace nerix {
namespace {

namespace asio = boost::asio;

// Sets `ended` when the coroutine's frame goes, however it ends.
struct EndMarker {
  bool& ended;
  ~EndMarker() { ended = true; }
};

asio::awaitable<void> waitLong(bool& ended, bool& resumedNormally) {
  EndMarker marker{ended};
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(asio::use_awaitable);
  resumedNormally = true;
}

asio::awaitable<void> fail(std::exception_ptr error) {
  std::rethrow_exception(error);
  co_return;
}

// Yields once to the loop, then ends; a cancellation on its way does not stop it.
asio::awaitable<void> yieldOnce(bool& ended) {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  ended = true;
}

asio::awaitable<int> answer(int& seen) {
  seen = 42;
  co_return 42;
}

TEST(CoroutineScope, AScopeThatGoesCancelsItsCoroutinesAndWaitsForThem) {
  asio::io_context context;
  bool ended = false;
  bool resumedNormally = false;
  {
    CoroutineScope scope(context.get_executor(), Logger("CoroutineScopeTest"));
    scope.spawn("waiting", waitLong(ended, resumedNormally));
    context.poll();
    EXPECT_EQ(scope.running(), 1u);
    EXPECT_FALSE(ended);
  }
  // Ended before the scope's destructor returned, by cancellation, not by the timer.
  EXPECT_TRUE(ended);
  EXPECT_FALSE(resumedNormally);
}

TEST(CoroutineScope, FailuresAreLoggedWithWhatFailedAndCancellationsAreNot) {
  asio::io_context context;
  const testing::LogCapture logs;
  CoroutineScope scope(context.get_executor(), Logger("CoroutineScopeTest"));
  scope.spawn("Failed to save", fail(std::make_exception_ptr(std::runtime_error("disk full"))));
  scope.spawn("Failed to load", fail(std::make_exception_ptr(AbortError("Request aborted"))));
  int seen = 0;
  scope.spawn("Failed to answer", answer(seen));
  context.run();
  EXPECT_EQ(scope.running(), 0u);
  EXPECT_EQ(seen, 42);
  EXPECT_EQ(logs.countContaining("Failed to save"), 1u);
  EXPECT_EQ(logs.countContaining("disk full"), 1u);
  EXPECT_EQ(logs.countContaining("Failed to load"), 0u);

  bool ended = false;
  bool resumedNormally = false;
  scope.spawn("waiting", waitLong(ended, resumedNormally));
  context.restart();
  context.poll();
  scope.cancelAll();
  context.run();
  EXPECT_TRUE(ended);
  EXPECT_EQ(logs.countContaining("waiting"), 0u) << "a cancelled coroutine is nobody's error";
}

TEST(CoroutineScopeTest, ACancellationStillOnItsWayWhenTheCoroutineEndsFindsItsSignal) {
  // The cancellation travels through the loop behind the coroutine's own resumption: the
  // coroutine ends first, and the cancellation then reaches a signal that must still be there.
  asio::io_context context;
  bool ended = false;
  {
    CoroutineScope scope(context.get_executor(), Logger("test"));
    scope.spawn("yield", yieldOnce(ended));
    context.run_one();  // the coroutine starts and waits for its post
    scope.cancelAll();
    context.run();
    EXPECT_TRUE(ended);
    EXPECT_EQ(scope.running(), 0u);
  }
  context.restart();
  context.run();
}

}  // namespace
}  // namespace nerix
