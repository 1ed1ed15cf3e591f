#include "link/clock.h"

#include <chrono>

namespace vuvi::link {

namespace {
using Steady = std::chrono::steady_clock;
}

std::int64_t SystemClock::CounterFrequency() {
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

}  // namespace vuvi::link
