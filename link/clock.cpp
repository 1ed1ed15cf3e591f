/*
 * Gives the link its time: a steady counter with its frequency, a wrapping millisecond tick, and
 * sleeps for a span or up to a counter value. SystemClock takes them all from the steady clock, so
 * changes to the wall time do not disturb them.
 */
#include "link/clock.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <type_traits>

namespace vuvi::link {

namespace {
using Steady = std::chrono::steady_clock;
}

std::int64_t SystemClock::CounterFrequency() {
  // For a period of 1/1'000'000'000 s this gives 1'000'000'000 ticks a second.
  return static_cast<std::int64_t>(Steady::period::den / Steady::period::num);
}

std::int64_t SystemClock::Counter() {
  return Steady::now().time_since_epoch().count();
}

std::uint32_t SystemClock::TickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch());
  // Truncation is the point: the counter wraps at 2^32 like the one the
  // time limit was designed around.
  return static_cast<std::uint32_t>(ms.count());
}

void SystemClock::SleepFor(std::chrono::nanoseconds duration) {
  // A counter value already passed reaches this as a negative span and returns at once.
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

void Clock::SleepUntil(std::int64_t counter) {
  SleepFor(CounterToDuration(*this, counter - Counter()));
}

// steady_clock is CLOCK_MONOTONIC (libstdc++), so the counter converts
// directly.
static_assert(std::is_same_v<Steady::duration, std::chrono::nanoseconds>);

void SystemClock::SleepUntil(std::int64_t counter) {
  // Split into seconds and nanoseconds: 2'500'000'000 becomes 2 s and 500'000'000 ns.
  const timespec until{static_cast<time_t>(counter / 1'000'000'000), static_cast<long>(counter % 1'000'000'000)};
  // The deadline is absolute, so a sleep broken by a signal can be repeated as it is without
  // growing longer.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

std::chrono::nanoseconds CounterToDuration(Clock& clock, std::int64_t ticks) {
  // Dividing in floating point avoids ticks * 10^9, which could overflow 64 bits. At 2 ticks a
  // second, 5 ticks give 2'500'000'000 ns.
  const long double seconds = static_cast<long double>(ticks) / static_cast<long double>(clock.CounterFrequency());
  return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9L));
}

std::int64_t DurationToCounter(Clock& clock, std::chrono::nanoseconds duration) {
  const long double seconds = static_cast<long double>(duration.count()) / 1e9L;
  return static_cast<std::int64_t>(seconds * static_cast<long double>(clock.CounterFrequency()));
}

}  // namespace vuvi::link
