#include "link/keyed_line_priority.h"

#include <gtest/gtest.h>

#include <thread>

namespace vuvi::link {
namespace {

int Policy() {
  return sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
}

// Real-time only for the keyed stretch; another thread is never touched.
TEST(KeyedLinePriority, RaisesOnlyTheStretchAndOnlyThisThread) {
  ASSERT_EQ(Policy(), SCHED_OTHER);
  int other_thread_inside = -1;
  {
    const KeyedLinePriority priority;
    // Without the right nothing changes, and there is nothing to check.
    if (!priority.Raised()) GTEST_SKIP() << "no real-time priority allowed here";
    EXPECT_EQ(Policy(), SCHED_FIFO);
    std::thread([&] { other_thread_inside = Policy(); }).join();
  }
  EXPECT_EQ(Policy(), SCHED_OTHER);
  EXPECT_EQ(other_thread_inside, SCHED_OTHER) << "threads started meanwhile must not inherit it";
}

// The library's default: a link not asked for it leaves the thread as it is.
TEST(KeyedLinePriority, NotAskedForLeavesTheThreadAlone) {
  const KeyedLinePriority priority(false);
  EXPECT_FALSE(priority.Raised());
  EXPECT_EQ(Policy(), SCHED_OTHER);
}

}  // namespace
}  // namespace vuvi::link
