// How the turnaround's wait passes until RTS is released. A spin keeps
// the processor for the whole wait ((n + 2) character times, up to some
// 45 ms a frame); sleeping against an absolute time until shortly before
// the moment and spinning only the last stretch is as exact where the
// sleep ends within that stretch, at a fraction of the processor.
#pragma once

#include <chrono>
#include <cstdint>

#include "link/clock.h"

namespace vuvi::link {

enum class TurnaroundWait { Spin, SleepThenSpin };

// What is left to spin after the sleep: more than a sleep's usual
// overshoot (timer slack of 50 us and the wake-up, some 0.2 ms). Less
// would do on bare metal, but under a hypervisor about one wake-up in a
// hundred comes 1 to 3 ms late, as a halted virtual processor waits to be
// run again; 2 ms covers most of those and keeps an upload's processor
// share under 5 %.
inline constexpr std::chrono::microseconds kSpinStretch{2000};

// Returns once the clock's counter has reached release_at, never before.
void WaitForRelease(Clock& clock, std::int64_t release_at, TurnaroundWait how);

}  // namespace vuvi::link
