// Puts times on the simulated line. Paced, every byte takes one character
// time in either direction and a reply waits for the host's turnaround
// first; unpaced, bytes arrive when they are read and replies go out at once.
// Pure arithmetic on time points, so it is tested without a clock.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "sim/protocol/reply_plan.h"

namespace vuvi::sim {

class LinePacing {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct TimedWrite {
    TimePoint due;
    std::vector<Byte> bytes;
  };

  // response_delay: fixed wait before each reply; unset: the host's
  // turnaround when paced, none otherwise.
  LinePacing(bool paced, std::optional<std::chrono::nanoseconds> response_delay);

  // When a byte read at read_time has fully arrived on the line. Paced, the
  // bytes of a burst arrive one character time apart.
  TimePoint Arrival(TimePoint read_time);

  // The writes for a reply to a request of n + 1 bytes complete at
  // frame_end. Paced, each byte is written when its last bit has gone out;
  // a reply never starts before the previous one has ended. A reply with a
  // start delay of its own (a late one) keeps its time and holds up no other.
  std::vector<TimedWrite> Schedule(const ReplyPlan& plan, TimePoint frame_end, int n);

  std::chrono::nanoseconds ResponseDelay(int n) const;

 private:
  bool paced_;
  std::optional<std::chrono::nanoseconds> response_delay_;
  TimePoint last_arrival_{};
  TimePoint line_free_{};
};

}  // namespace vuvi::sim
