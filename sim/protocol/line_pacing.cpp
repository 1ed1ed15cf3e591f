/*
 * Works out when request bytes count as arrived and when reply bytes are due. last_arrival_ and
 * line_free_ carry over between calls, so calls must follow the order of the traffic.
 */
#include "sim/protocol/line_pacing.h"

#include <algorithm>

#include "sim/protocol/line_timing.h"

namespace vuvi::sim {

LinePacing::LinePacing(bool paced, std::optional<std::chrono::nanoseconds> response_delay)
    : paced_(paced), response_delay_(response_delay) {}

LinePacing::TimePoint LinePacing::Arrival(TimePoint read_time) {
  if (!paced_) return read_time;
  // Three bytes read together at t arrive at about t + 1.15, 2.29 and 3.44 ms.
  last_arrival_ = std::max(read_time, last_arrival_) + kCharacterTime;
  return last_arrival_;
}

std::chrono::nanoseconds LinePacing::ResponseDelay(int n) const {
  if (response_delay_) return *response_delay_;
  return paced_ ? HostTurnaround(n) : std::chrono::nanoseconds{0};
}

std::vector<LinePacing::TimedWrite> LinePacing::Schedule(const ReplyPlan& plan, TimePoint frame_end, int n) {
  std::vector<TimedWrite> writes;
  if (plan.pieces.empty()) return writes;
  const bool detached = plan.start_delay.has_value();
  // A late reply ignores line_free_ here and leaves it unchanged below, so its writes may overlap
  // those of other replies.
  TimePoint at = detached ? frame_end + *plan.start_delay : std::max(frame_end + ResponseDelay(n), line_free_);
  for (const ReplyPlan::Piece& piece : plan.pieces) {
    at += piece.gap_before;
    if (!paced_) {
      writes.push_back({at, piece.bytes});
      continue;
    }
    for (Byte byte : piece.bytes) {
      at += kCharacterTime;
      writes.push_back({at, {byte}});
    }
  }
  if (!detached) line_free_ = at;
  return writes;
}

}  // namespace vuvi::sim
