// The two counters the link times itself with, behind an interface so tests
// can drive time by hand.
#pragma once

#include <cstdint>

namespace vuvi::link {

class Clock {
 public:
  virtual ~Clock() = default;
  // High-resolution counter and its ticks per second (turnaround spin).
  virtual std::int64_t CounterFrequency() = 0;
  virtual std::int64_t Counter() = 0;
  // Millisecond counter that wraps at 2^32 (reply time limit).
  virtual std::uint32_t TickCount() = 0;
};

// The monotonic clock of this machine.
class SystemClock final : public Clock {
 public:
  std::int64_t CounterFrequency() override;
  std::int64_t Counter() override;
  std::uint32_t TickCount() override;
};

}  // namespace vuvi::link
