/*
 * Feeds a FrameReceiver byte runs cut at awkward places and checks the events it appends: Frame
 * for a complete frame, Discarded for bytes it gives up on. The first byte of a frame tells how
 * many follow, and a pause of more than 20 ms ends a partial frame. Times are passed in to Feed
 * and Expire, so the tests step a made-up clock and do not wait.
 */
#include "sim/protocol/frame_receiver.h"

#include <gtest/gtest.h>

#include "tests/sim/frames.h"

namespace vuvi::sim {
namespace {

using testing::Request;
using Bytes = std::vector<Byte>;
using Kind = FrameReceiver::Event::Kind;
using std::chrono::milliseconds;

const FrameReceiver::TimePoint kT0{std::chrono::seconds(1000)};

TEST(FrameReceiver, FindsFramesWhateverTheSplit) {
  Bytes stream;
  const Bytes frames[] = {Request({'R'}), Request('P', "Hello, world!!"), Request({'S', 6, 2}), Request({'T'})};
  for (const Bytes& f : frames) stream.insert(stream.end(), f.begin(), f.end());

  // The 20 ms limit applies between chunks, not to a whole frame: fed byte by byte in 19 ms steps,
  // the 17-byte print frame takes 16 * 19 = 304 ms and must still arrive whole.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{7}, stream.size()}) {
    SCOPED_TRACE(chunk);
    FrameReceiver receiver;
    std::vector<FrameReceiver::Event> events;
    auto t = kT0;
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
      receiver.Feed(std::span(stream).subspan(i, std::min(chunk, stream.size() - i)), t, events);
      t += milliseconds(19);  // just inside the gap rule between chunks
    }
    ASSERT_EQ(events.size(), std::size(frames));
    for (std::size_t k = 0; k < events.size(); ++k) {
      EXPECT_EQ(events[k].kind, Kind::Frame);
      EXPECT_EQ(events[k].bytes, frames[k]);
    }
    EXPECT_FALSE(receiver.InFrame());
  }
}

TEST(FrameReceiver, AGapOfMoreThan20msDropsThePartialFrame) {
  const Bytes frame = Request({'S', 6, 2});
  for (auto [gap, kept] : {std::pair{milliseconds(20), true}, std::pair{milliseconds(21), false}}) {
    SCOPED_TRACE(gap.count());
    FrameReceiver receiver;
    std::vector<FrameReceiver::Event> events;
    receiver.Feed(std::span(frame).first(3), kT0, events);
    ASSERT_EQ(receiver.Deadline(), kT0 + milliseconds(20));
    receiver.Feed(std::span(frame).subspan(3), kT0 + gap, events);
    if (kept) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].kind, Kind::Frame);
      EXPECT_EQ(events[0].bytes, frame);
    } else {
      // The torn head is dropped; the tail then reads as the start of a frame.
      ASSERT_GE(events.size(), 1u);
      EXPECT_EQ(events[0].kind, Kind::Discarded);
      EXPECT_EQ(events[0].bytes, Bytes(frame.begin(), frame.begin() + 3));
      // The tail is 0x02 and the check byte 0x53. 0x02 is taken as a length that calls for two
      // more bytes, one of which has come, so the receiver is left inside a frame.
      EXPECT_TRUE(receiver.InFrame());
    }
  }
}

TEST(FrameReceiver, ResynchronisesOnTheNextFrameAfterABrokenOne) {
  FrameReceiver receiver;
  std::vector<FrameReceiver::Event> events;
  const Bytes broken{0x04, 'S', 6};  // the rest never comes
  const Bytes next = Request({'C'});
  receiver.Feed(broken, kT0, events);
  EXPECT_TRUE(events.empty());

  // Time alone expires it, at the deadline and not before.
  receiver.Expire(kT0 + milliseconds(20), events);
  EXPECT_TRUE(events.empty());
  receiver.Expire(kT0 + milliseconds(20) + std::chrono::microseconds(1), events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::Discarded);
  EXPECT_EQ(events[0].bytes, broken);
  EXPECT_EQ(receiver.Deadline(), std::nullopt);

  receiver.Feed(next, kT0 + milliseconds(500), events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, Kind::Frame);
  EXPECT_EQ(events[1].bytes, next);
}

// A length counts at least the check byte, so zero cannot start a frame. It is given up at once
// and the next byte is tried as a length, with no pause needed.
TEST(FrameReceiver, ALoneZeroLengthByteIsNoise) {
  FrameReceiver receiver;
  std::vector<FrameReceiver::Event> events;
  Bytes stream{0x00};
  const Bytes frame = Request({'R'});
  stream.insert(stream.end(), frame.begin(), frame.end());
  receiver.Feed(stream, kT0, events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::Discarded);
  EXPECT_EQ(events[1].bytes, frame);
}

// Length 0xFF counts 255 bytes after itself, so the 256th byte must complete the frame and no
// earlier one may.
TEST(FrameReceiver, TheLongestFrameIs256Bytes) {
  FrameReceiver receiver;
  std::vector<FrameReceiver::Event> events;
  Bytes frame(256, 0x20);
  frame[0] = 0xFF;
  receiver.Feed(std::span(frame).first(255), kT0, events);
  EXPECT_TRUE(events.empty());
  receiver.Feed(std::span(frame).subspan(255), kT0, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].bytes.size(), 256u);
}

}  // namespace
}  // namespace vuvi::sim
