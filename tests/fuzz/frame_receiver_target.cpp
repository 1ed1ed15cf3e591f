// The simulated terminal's frame receiver under any byte stream with any
// timing. Every byte fed must end up in exactly one event, in order; a frame
// is exactly as long as its length byte says and has no silence of more
// than 20 ms inside; only a lone 00 or a partial frame after such a silence
// is discarded; what is held back is a partial frame whose deadline is its
// last byte's time plus 20 ms.
//
// Input: operations [op] ...: the low 6 bits of op move the time on by that
// many half milliseconds (seconds for kind 3); the top 2 bits say what
// follows: 0 one byte, 1 [k] and k bytes at once, 2 nothing (expire),
// 3 one byte.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/protocol/frame_receiver.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/fake_link.h"

namespace {

using vuvi::sim::Byte;
using vuvi::sim::FrameReceiver;
using Event = FrameReceiver::Event;
using TimePoint = FrameReceiver::TimePoint;

struct Fed {
  Byte byte;
  TimePoint time;
};

class Checker {
 public:
  void Feed(std::span<const Byte> bytes, TimePoint now) {
    std::vector<Event> events;
    if (bytes.size() == 1) {
      receiver_.Feed(bytes[0], now, events);
    } else {
      receiver_.Feed(bytes, now, events);
    }
    for (Byte b : bytes) fed_.push_back({b, now});
    Take(events, now);
  }

  void Expire(TimePoint now) {
    std::vector<Event> events;
    receiver_.Expire(now, events);
    Take(events, now);
  }

 private:
  void Take(const std::vector<Event>& events, TimePoint now) {
    for (const Event& event : events) {
      FUZZ_CHECK(!event.bytes.empty(), "an empty event");
      FUZZ_CHECK(consumed_ + event.bytes.size() <= fed_.size(), "an event of bytes never fed");
      const auto first = fed_.begin() + static_cast<std::ptrdiff_t>(consumed_);
      const std::vector<Fed> mine(first, first + static_cast<std::ptrdiff_t>(event.bytes.size()));
      for (std::size_t i = 0; i < mine.size(); ++i) {
        FUZZ_CHECK(mine[i].byte == event.bytes[i], "bytes out of order: " + vuvi::testing::Hex(event.bytes));
      }
      for (std::size_t i = 1; i < mine.size(); ++i) {
        FUZZ_CHECK(mine[i].time - mine[i - 1].time <= FrameReceiver::kMaxGap,
                   "a silence inside " + vuvi::testing::Hex(event.bytes));
      }
      const std::size_t announced = std::size_t{event.bytes[0]} + 1;
      if (event.kind == Event::Kind::Frame) {
        FUZZ_CHECK(event.bytes[0] != 0 && event.bytes.size() == announced,
                   "not a whole frame: " + vuvi::testing::Hex(event.bytes));
        FUZZ_CHECK(event.time == mine.back().time, "a frame's time is its last byte's");
      } else if (event.bytes.size() == 1 && event.bytes[0] == 0) {
        FUZZ_CHECK(event.time == mine.back().time, "a lone 00 is dropped when it comes");
      } else {
        FUZZ_CHECK(event.bytes.size() < announced, "a whole frame discarded: " + vuvi::testing::Hex(event.bytes));
        FUZZ_CHECK(event.time - mine.back().time > FrameReceiver::kMaxGap && event.time == now,
                   "a partial frame dropped without its silence");
      }
      consumed_ += event.bytes.size();
    }
    // What is held back: a partial frame without a silence inside.
    const std::size_t held = fed_.size() - consumed_;
    FUZZ_CHECK(receiver_.InFrame() == (held > 0), "InFrame");
    if (held > 0) {
      FUZZ_CHECK(held < std::size_t{fed_[consumed_].byte} + 1, "a whole frame held back");
      FUZZ_CHECK(fed_[consumed_].byte != 0, "a frame that announces nothing held back");
      for (std::size_t i = consumed_ + 1; i < fed_.size(); ++i) {
        FUZZ_CHECK(fed_[i].time - fed_[i - 1].time <= FrameReceiver::kMaxGap, "a silence inside the partial frame");
      }
      FUZZ_CHECK(receiver_.Deadline() == fed_.back().time + FrameReceiver::kMaxGap, "deadline");
    } else {
      FUZZ_CHECK(!receiver_.Deadline().has_value(), "a deadline without a partial frame");
    }
  }

  FrameReceiver receiver_;
  std::vector<Fed> fed_;
  std::size_t consumed_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Checker checker;
  TimePoint now{};
  std::span<const std::uint8_t> rest(data, size);
  while (!rest.empty()) {
    const std::uint8_t op = rest[0];
    rest = rest.subspan(1);
    const int kind = op >> 6;
    const int amount = op & 0x3F;
    now +=
        kind == 3 ? std::chrono::microseconds(std::chrono::seconds(amount)) : std::chrono::microseconds(500 * amount);
    if (kind == 2) {
      checker.Expire(now);
      continue;
    }
    std::size_t count = 1;
    if (kind == 1) {
      if (rest.empty()) break;
      count = rest[0];
      rest = rest.subspan(1);
    }
    count = std::min(count, rest.size());
    if (count == 0) continue;
    checker.Feed(rest.first(count), now);
    rest = rest.subspan(count);
  }
  return 0;
}
