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
// overshoot (timer slack of 50 us, the wake-up; on a loaded two-core
// machine 0.15 ms for nine wake-ups in ten at real-time priority).
inline constexpr std::chrono::microseconds kSpinStretch{500};

// Returns once the clock's counter has reached release_at, never before.
void WaitForRelease(Clock& clock, std::int64_t release_at, TurnaroundWait how);

}  // namespace vuvi::link
