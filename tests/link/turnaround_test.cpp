// The turnaround's wait on an injected clock: how long it sleeps, how long
// it spins, and that it never ends before its moment.
#include "link/turnaround.h"

#include <gtest/gtest.h>

#include "tests/support/serial_driver_model.h"

namespace vuvi::link {
namespace {

using testing::ModelClock;

constexpr std::int64_t kUs = 1'000;  // model clock ticks per microsecond

constexpr std::int64_t kStretchUs = kSpinStretch.count();

struct WaitCase {
  const char* name;
  TurnaroundWait how;
  std::int64_t wait_us;       // from now to the release moment
  std::int64_t overshoot_us;  // how late each sleep ends
  bool sleeps;                // until the last stretch
};

// Names the case in ctest's list, which otherwise shows its bytes, addresses and all.
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitForReleaseTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitForReleaseTest, EndsAtTheMomentHavingSleptAllButTheLastStretch) {
  const WaitCase& c = GetParam();
  ModelClock clock;
  clock.sleep_overshoot = c.overshoot_us * kUs;
  const std::int64_t start = clock.Now();
  const std::int64_t release_at = start + c.wait_us * kUs;
  WaitForRelease(clock, release_at, c.how);
  EXPECT_GE(clock.Now(), release_at) << "never before the moment";
  // A sleep that ends inside the stretch leaves the spin to find the
  // moment; one that overshoots it ends late by what it overshot.
  const std::int64_t late = std::max<std::int64_t>(0, c.overshoot_us - kStretchUs) * kUs;
  EXPECT_LE(clock.Now(), std::max(release_at, start) + late + 3 * clock.read_cost);
  // Give or take the few clock reads before the sleep.
  const std::int64_t slept_us = c.sleeps ? c.wait_us - kStretchUs + c.overshoot_us : 0;
  EXPECT_NEAR(static_cast<double>(clock.slept), static_cast<double>(slept_us * kUs), 5.0 * kUs);
}

INSTANTIATE_TEST_SUITE_P(
    Turnaround, WaitForReleaseTest,
    ::testing::Values(
        WaitCase{"SpinNeverSleeps", TurnaroundWait::Spin, 22'910, 0, false},
        WaitCase{"SleepThenSpin", TurnaroundWait::SleepThenSpin, 22'910, 0, true},
        WaitCase{"SleepOvershootWithinTheStretch", TurnaroundWait::SleepThenSpin, 4'580, kStretchUs - 50, true},
        WaitCase{"SleepOvershootBeyondTheStretch", TurnaroundWait::SleepThenSpin, 4'580, kStretchUs + 400, true},
        WaitCase{"ShorterThanTheStretchIsSpun", TurnaroundWait::SleepThenSpin, kStretchUs - 100, 0, false},
        WaitCase{"AMomentPastReturnsAtOnce", TurnaroundWait::SleepThenSpin, -50, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vuvi::link
