// The turnaround's wait on an injected clock: how long it sleeps, how long
// it spins, and that it never ends before its moment.
#include "link/turnaround.h"

#include <gtest/gtest.h>

#include "tests/support/serial_driver_model.h"

namespace vuvi::link {
namespace {

using testing::ModelClock;

constexpr std::int64_t kUs = 1'000;  // model clock ticks per microsecond

struct WaitCase {
  const char* name;
  TurnaroundWait how;
  std::int64_t wait_us;       // from now to the release moment
  std::int64_t overshoot_us;  // how late each sleep ends
  std::int64_t slept_us;      // what the wait should sleep of it
};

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
  const std::int64_t late = std::max<std::int64_t>(0, c.overshoot_us - 300) * kUs;
  EXPECT_LE(clock.Now(), std::max(release_at, start) + late + 3 * clock.read_cost);
  // Give or take the few clock reads before the sleep.
  EXPECT_NEAR(static_cast<double>(clock.slept), static_cast<double>(c.slept_us * kUs), 5.0 * kUs);
}

INSTANTIATE_TEST_SUITE_P(
    Turnaround, WaitForReleaseTest,
    ::testing::Values(WaitCase{"SpinNeverSleeps", TurnaroundWait::Spin, 22'910, 0, 0},
                      WaitCase{"SleepThenSpin", TurnaroundWait::SleepThenSpin, 22'910, 0, 22'610},
                      WaitCase{"SleepOvershootWithinTheStretch", TurnaroundWait::SleepThenSpin, 4'580, 250, 4'280 + 250},
                      WaitCase{"SleepOvershootBeyondTheStretch", TurnaroundWait::SleepThenSpin, 4'580, 900, 4'280 + 900},
                      WaitCase{"ShorterThanTheStretchIsSpun", TurnaroundWait::SleepThenSpin, 200, 0, 0},
                      WaitCase{"AMomentPastReturnsAtOnce", TurnaroundWait::SleepThenSpin, -50, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vuvi::link
