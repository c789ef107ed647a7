#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "lib/EventLoop.hpp"

namespace nerix {
namespace {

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

}  // namespace
}  // namespace nerix
