/*
 * Checks when bytes count as arrived and when reply bytes are due, with and without pacing to the
 * speed of a serial line. Arrival() turns the time a byte was written into the time it is through
 * the line, and Schedule() turns a reply plan into writes with due times. A pacing object
 * remembers how long the line is busy, so the order of calls within a test matters. Times are
 * passed in and nothing sleeps, which allows exact comparisons.
 */
#include "sim/protocol/line_pacing.h"

#include <gtest/gtest.h>

#include "sim/protocol/line_timing.h"
#include "sim/protocol/reply_frame.h"

namespace vuvi::sim {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Bytes = std::vector<Byte>;

// An arbitrary start; only differences from it count.
const LinePacing::TimePoint kT0{std::chrono::seconds(50)};

ReplyPlan Whole(Bytes bytes) {
  ReplyPlan plan;
  plan.pieces.push_back({{}, std::move(bytes)});
  return plan;
}

double Ms(nanoseconds t) {
  return std::chrono::duration<double, std::milli>(t).count();
}

TEST(LinePacing, TheLineTimesAreThoseOf9600Baud8E1) {
  // 8E1 takes 11 bits a character with start, parity and stop bit: 11 / 9600 s = 1.1458 ms.
  EXPECT_NEAR(Ms(kCharacterTime), 1.1458, 0.0001);
  // The turnaround is the argument plus two characters at 873 a second: 4 / 0.873 = 4.58 ms, and
  // 20 / 0.873 = 22.91 ms for 18.
  EXPECT_NEAR(Ms(HostTurnaround(2)), 4.58, 0.01);
  EXPECT_NEAR(Ms(HostTurnaround(18)), 22.91, 0.01);
}

TEST(LinePacing, UnpacedBytesArriveWhenReadAndRepliesGoAtOnce) {
  LinePacing pacing(false, std::nullopt);
  EXPECT_EQ(pacing.Arrival(kT0), kT0);
  EXPECT_EQ(pacing.Arrival(kT0), kT0);
  const auto writes = pacing.Schedule(Whole(BuildReply(0)), kT0, 2);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].due, kT0);
  EXPECT_EQ(writes[0].bytes, BuildReply(0));
}

TEST(LinePacing, PacedBurstArrivesOneCharacterTimeApart) {
  LinePacing pacing(true, std::nullopt);
  EXPECT_EQ(pacing.Arrival(kT0), kT0 + kCharacterTime);
  EXPECT_EQ(pacing.Arrival(kT0), kT0 + 2 * kCharacterTime);
  // Written at 1 ms, while the second byte keeps the line busy until 2.29 ms, so it queues behind
  // that one and is through at 3.44 ms.
  EXPECT_EQ(pacing.Arrival(kT0 + milliseconds(1)), kT0 + 3 * kCharacterTime);
  // After a silence the next byte starts from when it was written.
  EXPECT_EQ(pacing.Arrival(kT0 + milliseconds(100)), kT0 + milliseconds(100) + kCharacterTime);
}

TEST(LinePacing, PacedReplyWaitsForTheTurnaroundThenSendsByteByByte) {
  LinePacing pacing(true, std::nullopt);
  const Bytes reply = BuildReply(0);
  const auto writes = pacing.Schedule(Whole(reply), kT0, 4);
  ASSERT_EQ(writes.size(), 3u);
  for (std::size_t k = 0; k < writes.size(); ++k) {
    // A byte is due when its last bit is through, hence k + 1 and not k.
    EXPECT_EQ(writes[k].due, kT0 + HostTurnaround(4) + static_cast<int>(k + 1) * kCharacterTime);
    EXPECT_EQ(writes[k].bytes, Bytes{reply[k]});
  }
  // A second reply due earlier waits for the line.
  const auto next = pacing.Schedule(Whole(reply), kT0, 2);
  // By its own turnaround it would start at 5.73 ms, but the first reply occupies the line until
  // 10.31 ms.
  EXPECT_EQ(next.front().due, writes.back().due + kCharacterTime);
}

TEST(LinePacing, AFixedDelayAndAFaultDelayReplaceTheTurnaround) {
  LinePacing pacing(false, nanoseconds(milliseconds(7)));
  EXPECT_EQ(pacing.Schedule(Whole({1, 2}), kT0, 18).front().due, kT0 + milliseconds(7));

  ReplyPlan late = Whole({1, 2});
  late.start_delay = milliseconds(900);
  // The fault's delay replaces the fixed 7 ms and is not added to it: 100 + 900 = 1000.
  EXPECT_EQ(pacing.Schedule(late, kT0 + milliseconds(100), 18).front().due, kT0 + milliseconds(1000));
}

TEST(LinePacing, ALateReplyHoldsUpNoOther) {
  LinePacing pacing(true, std::nullopt);
  ReplyPlan late = Whole({1, 2, 3});
  late.start_delay = milliseconds(1000);
  EXPECT_EQ(pacing.Schedule(late, kT0, 2).back().due, kT0 + milliseconds(1000) + 3 * kCharacterTime);
  const auto next = pacing.Schedule(Whole({4, 5, 6}), kT0 + milliseconds(500), 2);
  // The late reply, though scheduled first, does not reserve the line: this one starts at about
  // 505.7 ms, long before 1000 ms.
  EXPECT_EQ(next.front().due, kT0 + milliseconds(500) + HostTurnaround(2) + kCharacterTime);
}

TEST(LinePacing, SplitPiecesKeepTheirGaps) {
  ReplyPlan plan;
  plan.pieces = {{{}, {1, 2}}, {milliseconds(30), {3}}};
  LinePacing unpaced(false, std::nullopt);
  auto writes = unpaced.Schedule(plan, kT0, 2);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].due - writes[0].due, milliseconds(30));

  LinePacing paced(true, nanoseconds(0));
  writes = paced.Schedule(plan, kT0, 2);
  ASSERT_EQ(writes.size(), 3u);
  // The gap runs from the end of byte 2, and byte 3 then takes its own character time: 31.15 ms in
  // all.
  EXPECT_EQ(writes[2].due - writes[1].due, milliseconds(30) + kCharacterTime);
}

}  // namespace
}  // namespace vuvi::sim
