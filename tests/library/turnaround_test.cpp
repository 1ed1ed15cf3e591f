// How a Terminal waits out the turnaround: asleep for most of it, so a
// caller's thread is not kept busy for (n + 2) character times a frame.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/library/library_fixture.h"
#include "tests/support/cpu_time.h"

namespace kwelo::testing {
namespace {

using vuvi::testing::ThreadCpuTime;

using TerminalTurnaround = SimulatedTerminalTest;

TEST_F(TerminalTurnaround, AnUploadSleepsThroughMostOfItsTurnarounds) {
  // 32 chunks of 16 bytes (frames of 19 bytes and the check) and the cursor
  // command: a spin would hold the thread for (n + 2) characters of each.
  const double spun_seconds = (32 * (20 + 2) + (4 + 2)) / 873.0;
  const auto before = ThreadCpuTime();
  const UploadReport report = terminal->Show(DisplayImage{});
  const auto used = ThreadCpuTime() - before;
  ASSERT_TRUE(report.result.ok()) << report.result.message();
  EXPECT_LT(std::chrono::duration<double>(used).count(), spun_seconds / 4)
      << "the calling thread was busy for most of the turnarounds";
}

}  // namespace
}  // namespace kwelo::testing
