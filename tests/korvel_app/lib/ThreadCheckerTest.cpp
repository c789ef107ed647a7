/*
 * Checks that a ThreadChecker remembers the thread that constructed it, and that copies keep that
 * thread rather than the copying one. It also checks that NERIX_ASSERT_ON_THREAD passes on that
 * thread and, in debug builds, aborts elsewhere with a message naming the failed condition.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "lib/ThreadChecker.hpp"

namespace nerix {
namespace {

TEST(ThreadChecker, KnowsTheThreadThatMadeItAndCopiesKeepIt) {
  const ThreadChecker checker;
  EXPECT_TRUE(checker.isCurrent());
  bool onOther = true;
  bool copyOnOther = true;
  std::thread([&] {
    onOther = checker.isCurrent();
    // The copy is made on the other thread but still reports the original thread.
    const ThreadChecker copy = checker;
    copyOnOther = copy.isCurrent();
  }).join();
  EXPECT_FALSE(onOther);
  EXPECT_FALSE(copyOnOther);
  // One made on another thread belongs to that one.
  std::optional<ThreadChecker> made;
  std::thread([&] { made.emplace(); }).join();
  EXPECT_FALSE(made->isCurrent());
}

TEST(ThreadChecker, TheAssertionPassesOnTheRightThread) {
  const ThreadChecker checker;
  NERIX_ASSERT_ON_THREAD(checker.isCurrent());
  SUCCEED();
}

#ifndef NDEBUG
TEST(ThreadChecker, TheAssertionStopsADebugBuildOnTheWrongThread) {
  // The threadsafe death-test style is used because the failing assertion runs on a spawned
  // thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ThreadChecker checker;
  EXPECT_DEATH(std::thread([&] { NERIX_ASSERT_ON_THREAD(checker.isCurrent()); }).join(),
               "called on the wrong thread: checker.isCurrent\\(\\) does not hold");
}
#endif

}  // namespace
}  // namespace nerix
