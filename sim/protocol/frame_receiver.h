// Cuts the incoming byte stream into request frames. The first byte of a
// frame announces how many follow it; a silence of more than 20 ms inside a
// frame throws the partial frame away, so a torn frame costs only itself and
// the next one is read from its own length byte. Time comes in with the
// bytes, so the rule can be tested without a real clock.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "sim/protocol/frame_bytes.h"

namespace vuvi::sim {


class FrameReceiver {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  static constexpr std::chrono::milliseconds kMaxGap{20};

  struct Event {
    enum class Kind {
      Frame,      // a complete frame: length byte, length more bytes
      Discarded,  // a partial frame dropped by the gap rule, or a lone length byte 00
    };
    Kind kind;
    std::vector<Byte> bytes;
    TimePoint time;  // arrival of the frame's last byte; for a discard, when it was noticed
  };

  // One byte that arrived at `time`; appends what it completes or discards.
  void Feed(Byte byte, TimePoint time, std::vector<Event>& events);
  // Bytes that all arrived at `time`.
  void Feed(std::span<const Byte> bytes, TimePoint time, std::vector<Event>& events);

  // The moment after which the partial frame will be dropped, if there is one.
  std::optional<TimePoint> Deadline() const;
  // Drops the partial frame when its gap has run out by `now`.
  void Expire(TimePoint now, std::vector<Event>& events);

  bool InFrame() const { return !partial_.empty(); }

 private:
  std::vector<Byte> partial_;
  TimePoint last_byte_{};
};

}  // namespace vuvi::sim
