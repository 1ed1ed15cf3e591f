/*
 * Collects bytes in partial_ until the count in its first byte is reached, then emits them as one
 * frame event.
 */
#include "sim/protocol/frame_receiver.h"

#include <utility>

namespace vuvi::sim {

void FrameReceiver::Feed(Byte byte, TimePoint time, std::vector<Event>& events) {
  // Expiry comes before the byte is stored, so a byte after too long a silence starts a new frame.
  // A gap of exactly 20 ms still continues the old one.
  Expire(time, events);
  last_byte_ = time;
  if (partial_.empty() && byte == 0) {
    // A frame that announces nothing cannot carry a command: line noise.
    events.push_back({Event::Kind::Discarded, {byte}, time});
    return;
  }
  partial_.push_back(byte);
  // The sum is done in size_t, so length byte FF correctly waits for 256 bytes.
  if (partial_.size() == std::size_t{partial_[0]} + 1) {
    events.push_back({Event::Kind::Frame, std::exchange(partial_, {}), time});
  }
}

void FrameReceiver::Feed(std::span<const Byte> bytes, TimePoint time, std::vector<Event>& events) {
  for (Byte byte : bytes) Feed(byte, time, events);
}

std::optional<FrameReceiver::TimePoint> FrameReceiver::Deadline() const {
  if (partial_.empty()) return std::nullopt;
  return last_byte_ + kMaxGap;
}

void FrameReceiver::Expire(TimePoint now, std::vector<Event>& events) {
  if (!partial_.empty() && now - last_byte_ > kMaxGap) {
    events.push_back({Event::Kind::Discarded, std::exchange(partial_, {}), now});
  }
}

}  // namespace vuvi::sim
