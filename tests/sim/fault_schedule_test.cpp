/*
 * Tests the path from a fault spec to the bytes a reply is sent as. FaultSchedule::Parse turns
 * comma-separated rules into a schedule, or gives nothing and an error text; ForFrame finds the
 * rule for a frame number, counted from 1, and returns null where none applies. PlanReply then
 * reshapes a finished reply into timed pieces, and RunsCommand tells whether the command is
 * carried out; both take null to mean no fault.
 */
#include "sim/protocol/fault_schedule.h"

#include <gtest/gtest.h>

#include "sim/protocol/reply_frame.h"
#include "sim/protocol/reply_plan.h"

namespace vuvi::sim {
namespace {

using Bytes = std::vector<Byte>;
using std::chrono::milliseconds;

// The fault kinds for frames 1 to 12 as one letter each, '.' for none:
// n noreply, c badcheck, s status, p split, l late, e extra, g garbage, h hangup.
std::string Pattern(const FaultSchedule& schedule) {
  std::string out;
  for (std::uint64_t frame = 1; frame <= 12; ++frame) {
    const Fault* fault = schedule.ForFrame(frame);
    // The enum value of kind indexes the letter string, so the letters must stay in the order of
    // the enumerators; a new or moved kind needs the string changed too.
    out += fault ? "ncsplegh"[static_cast<int>(fault->kind)] : '.';
  }
  return out;
}

TEST(FaultSchedule, MatchesFramesByNumberRangeAndPeriodFirstRuleWinning) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "............"},
      {"  ", "............"},
      {"3:noreply", "..n........."},
      {"noreply", "nnnnnnnnnnnn"},
      {"*:badcheck", "cccccccccccc"},
      {"2-4:status=07", ".sss........"},
      {"10-:hangup", ".........hhh"},
      {"*/4:garbage", "...g...g...g"},
      {"3:noreply, 5:status=07, *:split=2@10ms", "ppnpsppppppp"},
      {"*:extra,1:late", "eeeeeeeeeeee"},
      {"1:late , 2-3 : extra=00 ,*/5:split=3", "lee.p....p.."},
  };
  for (const auto& [spec, pattern] : cases) {
    SCOPED_TRACE(spec);
    std::string error;
    const auto schedule = FaultSchedule::Parse(spec, &error);
    ASSERT_TRUE(schedule) << error;
    EXPECT_EQ(Pattern(*schedule), pattern);
  }
}

// Values left out have defaults: a 10 ms gap for split, 1000 ms for late, FF for extra and A5 5A
// C3 for garbage. The ms after a late time is optional, and text keeps the fault as written,
// without its frame part.
TEST(FaultSchedule, ReadsTheValuesOfEachFault) {
  std::string error;
  const auto schedule = FaultSchedule::Parse(
      "1:status=A7,2:split=4@25ms,3:split=2,4:late=800ms,5:late=90,6:late,7:extra=0102,"
      "8:extra,9:garbage=C0FFEE,10:garbage",
      &error);
  ASSERT_TRUE(schedule) << error;
  EXPECT_EQ(schedule->ForFrame(1)->status, 0xA7);
  EXPECT_EQ(schedule->ForFrame(2)->pieces, 4);
  EXPECT_EQ(schedule->ForFrame(2)->gap, milliseconds(25));
  EXPECT_EQ(schedule->ForFrame(3)->gap, milliseconds(10));
  EXPECT_EQ(schedule->ForFrame(4)->delay, milliseconds(800));
  EXPECT_EQ(schedule->ForFrame(5)->delay, milliseconds(90));
  EXPECT_EQ(schedule->ForFrame(6)->delay, milliseconds(1000));
  EXPECT_EQ(schedule->ForFrame(7)->bytes, (Bytes{0x01, 0x02}));
  EXPECT_EQ(schedule->ForFrame(8)->bytes, (Bytes{0xFF}));
  EXPECT_EQ(schedule->ForFrame(9)->bytes, (Bytes{0xC0, 0xFF, 0xEE}));
  EXPECT_EQ(schedule->ForFrame(10)->bytes, (Bytes{0xA5, 0x5A, 0xC3}));
  EXPECT_EQ(schedule->ForFrame(2)->text, "split=4@25ms");
}

// A blank spec is a valid empty schedule, but a blank rule beside a comma is an error. Rules are
// counted from 1, blank ones included, so "noreply," fails at rule 2. Messages are matched by
// substring.
TEST(FaultSchedule, RefusesMalformedSpecsAndSaysWhichRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"3:noreplies", "rule 1 (\"3:noreplies\"): unknown fault \"noreplies\""},
      {"noreply,", "rule 2 (\"\"): empty rule"},
      {",noreply", "rule 1"},
      {"0:noreply", "frame numbers"},
      {"-3:noreply", "frame numbers"},
      {"x:noreply", "frame numbers"},
      {"5-3:noreply", "M not below N"},
      {"2-x:noreply", "M not below N"},
      {"*/0:noreply", "*/K"},
      {"*/:noreply", "*/K"},
      {"noreply=1", "takes no value"},
      {"hangup=now", "takes no value"},
      {"status", "status=HH"},
      {"status=7", "status=HH"},
      {"status=0707", "status=HH"},
      {"status=00", "never ran"},
      {"status=GG", "status=HH"},
      {"split=1", "from 2 to 64"},
      {"split=65", "from 2 to 64"},
      {"split=", "from 2 to 64"},
      {"split=2@", "milliseconds"},
      {"split=2@10s", "milliseconds"},
      {"late=-5", "milliseconds"},
      {"late=600001", "milliseconds"},
      {"late=", "milliseconds"},
      {"extra=", "pairs of hex digits"},
      {"extra=F", "pairs of hex digits"},
      {"garbage=ZZ", "pairs of hex digits"},
      {"1:noreply,2:status=07,3:bogus", "rule 3"},
  };
  for (const auto& [spec, message] : cases) {
    SCOPED_TRACE(spec);
    std::string error;
    EXPECT_FALSE(FaultSchedule::Parse(spec, &error));
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

const Bytes kReply = BuildReply(kStatusAccepted);                               // 02 00 02
const Bytes kKeyReply = BuildReply(kStatusAccepted, Bytes{'1', '2', 0, 0, 0});  // eight bytes

// Returns a copy, so that nothing points into the local schedule after the return. text must be a
// valid spec with a rule that fits frame 1, as one without a frame part does.
Fault Parsed(const char* text) {
  std::string error;
  auto schedule = FaultSchedule::Parse(text, &error);
  EXPECT_TRUE(schedule) << error;
  return *schedule->ForFrame(1);
}

TEST(ReplyPlan, EachFaultShapesTheReplyAsItSays) {
  EXPECT_EQ(PlanReply(nullptr, kReply).AllBytes(), kReply);
  EXPECT_TRUE(RunsCommand(nullptr));

  Fault f = Parsed("noreply");
  EXPECT_TRUE(PlanReply(&f, kReply).pieces.empty());
  EXPECT_FALSE(PlanReply(&f, kReply).hang_up);
  EXPECT_TRUE(RunsCommand(&f));

  f = Parsed("hangup");
  EXPECT_TRUE(PlanReply(&f, kReply).pieces.empty());
  EXPECT_TRUE(PlanReply(&f, kReply).hang_up);
  EXPECT_FALSE(RunsCommand(&f));

  // Only the check byte changes: 0x02 with its bits flipped is 0xFD.
  f = Parsed("badcheck");
  EXPECT_EQ(PlanReply(&f, kReply).AllBytes(), (Bytes{0x02, 0x00, 0xFD}));

  // The eight-byte key reply shrinks to a bare status frame with check byte 0x02 ^ 0x07 = 0x05,
  // and the command does not run.
  f = Parsed("status=07");
  EXPECT_EQ(PlanReply(&f, kKeyReply).AllBytes(), (Bytes{0x02, 0x07, 0x05}));
  EXPECT_FALSE(RunsCommand(&f));

  f = Parsed("late=700ms");
  const ReplyPlan late = PlanReply(&f, kReply);
  EXPECT_EQ(late.start_delay, milliseconds(700));
  EXPECT_EQ(late.AllBytes(), kReply);

  f = Parsed("extra=A0B0");
  EXPECT_EQ(PlanReply(&f, kReply).AllBytes(), (Bytes{0x02, 0x00, 0x02, 0xA0, 0xB0}));

  f = Parsed("garbage=0102");
  EXPECT_EQ(PlanReply(&f, kReply).AllBytes(), (Bytes{0x01, 0x02}));
  EXPECT_TRUE(RunsCommand(&f));
}

TEST(ReplyPlan, SplitCutsIntoNonEmptyPiecesWithTheGapBetween) {
  Fault f = Parsed("split=3@15ms");
  const ReplyPlan plan = PlanReply(&f, kKeyReply);
  ASSERT_EQ(plan.pieces.size(), 3u);
  EXPECT_EQ(plan.pieces[0].gap_before, milliseconds(0));
  EXPECT_EQ(plan.pieces[1].gap_before, milliseconds(15));
  EXPECT_EQ(plan.pieces[2].gap_before, milliseconds(15));
  EXPECT_EQ(plan.pieces[0].bytes.size() + plan.pieces[1].bytes.size() + plan.pieces[2].bytes.size(), 8u);
  EXPECT_EQ(plan.AllBytes(), kKeyReply);

  // 64 pieces are asked for, but the reply has three bytes, so it is cut into three pieces of one
  // byte.
  f = Parsed("split=64");
  const ReplyPlan fine = PlanReply(&f, kReply);
  ASSERT_EQ(fine.pieces.size(), 3u) << "never more pieces than bytes";
  for (const auto& piece : fine.pieces) EXPECT_EQ(piece.bytes.size(), 1u);
}

}  // namespace
}  // namespace vuvi::sim
