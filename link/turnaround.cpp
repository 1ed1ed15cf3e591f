/*
 * Sleeps, if asked, until kSpinStretch before release_at, then spins on the counter itself, so a
 * sleep that ends early cannot release too soon.
 */
#include "link/turnaround.h"

namespace vuvi::link {

void WaitForRelease(Clock& clock, std::int64_t release_at, TurnaroundWait how) {
  if (how == TurnaroundWait::SleepThenSpin) {
    const std::int64_t wake = release_at - DurationToCounter(clock, kSpinStretch);
    if (clock.Counter() < wake) clock.SleepUntil(wake);
  }
  while (clock.Counter() < release_at) {
  }
}

}  // namespace vuvi::link
