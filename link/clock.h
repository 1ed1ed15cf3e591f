// The two counters the link times itself with, behind an interface so tests
// can drive time by hand.
#pragma once

#include <chrono>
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
  // Lets time pass without using the processor: waits where nothing needs
  // precision (no port to key, a driver polled in steps).
  virtual void SleepFor(std::chrono::nanoseconds duration) = 0;
  // Sleeps until the high-resolution counter reaches counter. Against an
  // absolute time, so a wake-up's delay is not added to the next sleep.
  virtual void SleepUntil(std::int64_t counter);
};

// The monotonic clock of this machine.
class SystemClock final : public Clock {
 public:
  std::int64_t CounterFrequency() override;
  std::int64_t Counter() override;
  std::uint32_t TickCount() override;
  void SleepFor(std::chrono::nanoseconds duration) override;
  void SleepUntil(std::int64_t counter) override;  // clock_nanosleep, TIMER_ABSTIME
};

// Counter values and durations of a clock, converted both ways.
std::chrono::nanoseconds CounterToDuration(Clock& clock, std::int64_t ticks);
std::int64_t DurationToCounter(Clock& clock, std::chrono::nanoseconds duration);

}  // namespace vuvi::link
