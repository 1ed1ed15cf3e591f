// One exchange as the engine runs it over the recording fakes: what goes to
// the port in which order, the turnaround, the reply wait's reads and time
// limit, what each event shows, and the typed result of the bytes that came.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "commands/requests.h"
#include "tests/support/fake_link.h"

namespace vuvi::engine {
namespace {

using kwelo::InvalidReason;
using kwelo::Outcome;
using testing::Bytes;
using testing::Journal;
using testing::LineRig;
using testing::WindowOptions;
using testing::ScriptedRead;

class ExchangeTest : public ::testing::Test, protected LineRig {
 protected:
  void Open() {
    ASSERT_FALSE(line.Open());
    // The "open" entry is dropped so that journal positions count from the start of the exchange.
    // The tests below that index the journal rely on this.
    journal.clear();
  }
  // The journal from the first read on: the reply wait.
  Journal Wait() const {
    // The idle hook runs before each read, so the wait normally starts at a "pump" entry; without
    // either kind of entry the result is empty.
    const auto first = std::find_if(journal.begin(), journal.end(),
                                    [](const std::string& e) { return e == "pump" || e.rfind("read", 0) == 0; });
    return Journal(first, journal.end());
  }
};

TEST_F(ExchangeTest, OpenSetsTheLineUp) {
  EXPECT_FALSE(line.Open());
  EXPECT_TRUE(line.PortOpen());
  EXPECT_EQ(journal, (Journal{"open /dev/ttyS1"}));

  const auto& t = Port().timeouts;
  // A read of 200 bytes that gets nothing therefore lasts 200 * 1 + 10 = 210 ms, the step seen in
  // the reply wait's times below.
  EXPECT_EQ(std::tie(t.read_interval_ms, t.read_multiplier_ms, t.read_constant_ms, t.write_multiplier_ms,
                     t.write_constant_ms),
            std::make_tuple(4, 1, 10, 10, 100));
  const auto& settings = Port().line;
  // With a start bit, 8 data bits, parity and a stop bit, a character is 11 bits: 9600 / 11 gives
  // the 873 characters per second used for the turnaround.
  EXPECT_EQ(settings.baud, 9600);
  EXPECT_EQ(settings.data_bits, 8);
  EXPECT_EQ(settings.parity, link::Parity::Even);
  EXPECT_EQ(settings.stop_bits, 1);
  EXPECT_TRUE(settings.parity_check);
  EXPECT_TRUE(settings.binary);
  EXPECT_NE(settings.xon_char, settings.xoff_char);
}

TEST_F(ExchangeTest, AFailedOpenLeavesNoPortAndSaysWhy) {
  serial.fail_open = true;
  const auto error = line.Open();
  ASSERT_TRUE(error);
  EXPECT_FALSE(line.PortOpen());
  EXPECT_NE(error->message.find("/dev/ttyS1"), std::string::npos);
  EXPECT_EQ(error->error, 2);
}

TEST_F(ExchangeTest, TheFrameGoesWithRtsKeyedAroundTheWriteAndTheTurnaround) {
  Open();
  // Each look at the fake counter moves it on by one, so the start is noted before the exchange
  // and the first look inside it reads start + 1.
  const std::int64_t spin_start = clock.counter;
  line.Exchange(commands::ClearScreen());

  // The entries are indexed below, so a journal that is too short must end the test here. The
  // order matters on a line keyed by RTS: the driver is on before the write, and stays on until
  // the transmitter is empty and the turnaround is over.
  ASSERT_GE(journal.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 7),
            (Journal{"show send 3 Byte: 02 43 41 ", "show waiting", "SETRTS", "purge tx", "purge rx", "write 02 43 41",
                     "wait txempty"}));
  // Released after n + 2 = 4 character times at 873/s: 4581.9 us of a 1 MHz counter.
  ASSERT_EQ(journal[7].rfind("CLRRTS at ", 0), 0u);
  const std::int64_t released_at = std::stoll(journal[7].substr(std::string("CLRRTS at ").size()));
  EXPECT_EQ(released_at - spin_start, 1 + 4582) << "first read is t0, the spin stops at the first t >= threshold";
}

TEST_F(ExchangeTest, TurnaroundForANineteenByteFrame) {
  Open();
  const std::array<Byte, 16> zeros{};
  line.Exchange(commands::WriteGraphics(zeros));
  EXPECT_EQ(journal[5], "write 12 48 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5A");
  // The length byte is 12 hex, 18, and two more make 20 character times: 20 / 873 s is 22909.5 us,
  // reached at the 22910th look after the first. Counted on the wire, that is the frame's 19 bytes
  // plus one character.
  EXPECT_EQ(clock.counter_reads, 1 + 22910) << "20 character times: 22.9 ms";
}

TEST_F(ExchangeTest, WithoutAPortTheStepsTakeTheirTimeAsleep) {
  serial.fail_open = true;
  ASSERT_TRUE(line.Open());
  journal.clear();
  const Exchanged exchanged = line.Exchange(commands::Reset());
  // Pumps are taken out because how many there are depends on the waiting time; the next test
  // counts them.
  journal.erase(std::remove(journal.begin(), journal.end(), "pump"), journal.end());
  EXPECT_EQ(journal, (Journal{"open /dev/ttyS1", "show send 3 Byte: 02 52 50 ", "show waiting",
                              "show receive 0 Byte: "}))
      << "the path is tried again first, quietly; nothing is read";
  EXPECT_EQ(exchanged.result, kwelo::Result::NoReply());
  EXPECT_EQ(exchanged.result.code(), -10);
  EXPECT_EQ(clock.counter_reads, 0) << "without spinning: there is nothing to key";
  // No read is under way that could overrun the limit, so the wait is exactly 300 ms here, not the
  // 420 of a silent but open port.
  EXPECT_EQ(clock.slept, std::chrono::nanoseconds(4'000'000'000 / 873) + std::chrono::milliseconds(300))
      << "the turnaround's 4 character times, then the time limit";
}

TEST_F(ExchangeTest, WithoutAPortTheIdleHookRunsAFewMillisecondsApartUntilTheLimit) {
  serial.fail_open = true;
  ASSERT_TRUE(line.Open());
  pumps = 0;
  const std::uint32_t start = clock.ticks;
  line.Exchange(commands::Reset());
  // The turnaround is 4 / 873 s = 4.58 ms, of which the millisecond ticks show 4.
  EXPECT_EQ(clock.ticks - start, 304u) << "4 ms of turnaround and the 300 ms limit";
  EXPECT_EQ(pumps, 60) << "every 5 ms of the 300";
}

TEST_F(ExchangeTest, AFrameThatNeverLeavesIsThrownAwayTheBusReleasedAndNoReplyAwaited) {
  Open();
  // The port takes all three bytes but its transmitter never empties. This is the case of
  // sent_bytes() being 3 while the outcome is still NotSent.
  Port().never_sent = true;
  const Exchanged exchanged = line.Exchange(commands::ClearScreen());
  ASSERT_EQ(journal.size(), 10u);
  EXPECT_EQ(journal[6], "wait txempty");
  // What is stuck in the transmitter is purged before RTS is released. The closing "show receive"
  // still comes, with no bytes, so whoever follows the events sees the exchange end.
  EXPECT_EQ(journal[7], "purge tx");
  EXPECT_EQ(journal[8].rfind("CLRRTS", 0), 0u);
  EXPECT_EQ(journal[9], "show receive 0 Byte: ");
  EXPECT_LT(clock.counter_reads, 10) << "no turnaround after a frame that did not go out";
  EXPECT_EQ(exchanged.result.outcome(), Outcome::NotSent) << "not a missing reply: it never went";
  EXPECT_EQ(exchanged.result.sent_bytes(), 3u);
  // The same code as for a missing reply: code() cannot tell the two apart, only outcome() can.
  EXPECT_EQ(exchanged.result.code(), -10);
}

TEST_F(ExchangeTest, AFrameTheAdapterTakesOnlyInPartIsNotSentAndSaysHowFarItGot) {
  Open();
  // The port takes one of the three bytes, then reports EAGAIN. Both the count and the error
  // number must reach the result.
  Port().take = 1;
  Port().write_error = EAGAIN;
  const Exchanged exchanged = line.Exchange(commands::ClearScreen());
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "wait txempty"), 0) << "nothing to wait for";
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "purge tx"), 2) << "before, and what is left of it after";
  EXPECT_EQ(journal.back(), "show receive 0 Byte: ");
  EXPECT_EQ(exchanged.result, kwelo::Result::NotSent(1, EAGAIN));
  EXPECT_NE(exchanged.result.message().find("1 of its bytes"), std::string::npos) << exchanged.result.message();
}

TEST_F(ExchangeTest, SettingsTheDeviceRefusesFailTheOpenAndAreNotTriedAgain) {
  serial.refuse_line = "even parity";
  const auto error = line.Open();
  ASSERT_TRUE(error);
  EXPECT_FALSE(line.PortOpen());
  EXPECT_EQ(error->message, "cannot open /dev/ttyS1: the device does not take 9600 baud 8E1 raw (refused: even parity)");
  // The kind decides whether the path is tried again. A device that refused its settings stays
  // closed during later exchanges, while a port that merely failed to open is retried before each
  // one.
  EXPECT_EQ(error->kind, kwelo::OpenError::Kind::SettingsRefused);

  // Not tried again before each exchange: every open would pulse its lines.
  journal.clear();
  line.Exchange(commands::ClearScreen());
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "open /dev/ttyS1"), 0);
}

class HangUpTest : public ExchangeTest {};

TEST_F(HangUpTest, IsToldOnceTheWaitRunsOutAndTheNextExchangeTriesThePathAgainQuietly) {
  Open();
  // The first read of the reply wait finds the device gone, so the frame has already been sent by
  // then.
  Port().hang_up_at_read = 1;
  const std::uint32_t start = clock.ticks;
  const Exchanged exchanged = line.Exchange(commands::ClearScreen());
  EXPECT_EQ(exchanged.result, kwelo::Result::DeviceGone("/dev/ttyS1"));
  EXPECT_EQ(exchanged.result.code(), -10);
  EXPECT_FALSE(line.PortOpen());
  EXPECT_EQ(devices_gone, (std::vector<std::string>{"/dev/ttyS1"}));
  journal.erase(std::remove(journal.begin(), journal.end(), "pump"), journal.end());
  // The event for the lost device comes between the failing read and the empty receive display,
  // before the rest of the limit has its result returned.
  EXPECT_EQ(std::vector<std::string>(journal.end() - 3, journal.end()),
            (Journal{"read 200 -> hung up", "device gone /dev/ttyS1", "show receive 0 Byte: "}));
  EXPECT_EQ(clock.ticks - start, 300u) << "the rest of the time limit is waited for, not polled";

  serial.fail_open = true;
  journal.clear();
  // With the path still failing, the result is NoReply and no longer DeviceGone: the hang-up
  // belongs to the exchange that found it.
  EXPECT_EQ(line.Exchange(commands::ClearScreen()).result, kwelo::Result::NoReply());
  EXPECT_EQ(journal.front(), "open /dev/ttyS1");
  EXPECT_EQ(devices_gone.size(), 1u) << "said once per hang-up";
}

TEST_F(HangUpTest, ABackDeviceOpensAgainBeforeTheExchangeThatThenWorks) {
  LineRig rig("/dev/serial/by-id/usb-adapter-port0");
  ASSERT_FALSE(rig.line.Open());
  rig.Port().hang_up_at_read = 1;
  rig.line.Exchange(commands::ClearScreen());

  rig.serial.fail_open = false;
  // These reads go to the port the reopening creates; the port that hung up is not used again. The
  // reply is thus there only if the exchange really opens the path anew.
  rig.serial.initial_reads = {ScriptedRead{Bytes("02 00 02"), 3}};
  rig.journal.clear();
  EXPECT_TRUE(rig.line.Exchange(commands::ClearScreen()).result.ok());
  EXPECT_EQ(rig.journal.front(), "open /dev/serial/by-id/usb-adapter-port0");
  EXPECT_TRUE(rig.line.PortOpen());
  EXPECT_EQ(rig.devices_gone.size(), 1u);
  ASSERT_FALSE(rig.events.empty());
  EXPECT_TRUE(std::any_of(rig.events.begin(), rig.events.end(),
                          [](const kwelo::Event& e) { return e.kind == kwelo::Event::Kind::Reopened; }));
}

TEST_F(HangUpTest, APortThatNeverOpenedIsTriedAgainToo) {
  serial.fail_open = true;
  ASSERT_TRUE(line.Open());
  serial.fail_open = false;
  // The script waits for the first port that opens, which here is the one opened by the exchange
  // itself.
  serial.initial_reads = {ScriptedRead{Bytes("02 00 02"), 3}};
  EXPECT_TRUE(line.Exchange(commands::ClearScreen()).result.ok());
  EXPECT_TRUE(line.PortOpen());
  EXPECT_TRUE(std::none_of(events.begin(), events.end(),
                           [](const kwelo::Event& e) { return e.kind == kwelo::Event::Kind::Reopened; }))
      << "it never hung up";
}

TEST_F(HangUpTest, WithoutGoingOnWithoutTheDeviceTheExchangeEndsAtOnce) {
  // With default options a lost device ends the exchange as soon as it is noticed, where the tests
  // above wait out the 300 ms. The result is the same DeviceGone.
  LineRig rig("/dev/ttyS1", kwelo::OpenOptions{});
  ASSERT_FALSE(rig.line.Open());
  rig.Port().hang_up_at_read = 1;
  const std::uint32_t start = rig.clock.ticks;
  EXPECT_EQ(rig.line.Exchange(commands::ClearScreen()).result, kwelo::Result::DeviceGone("/dev/ttyS1"));
  EXPECT_LT(rig.clock.ticks - start, 10u) << "the read found it gone at once, and nothing more is waited for";
  // The next call opens the same path first, or is refused.
  rig.serial.fail_open = true;
  // Prepare tries the path before anything is sent and hands back a result only when it must
  // refuse, so an empty value means the line can be used.
  const auto refusal = rig.line.Prepare();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->outcome(), Outcome::OpenFailed);
}

TEST_F(ExchangeTest, TheIdleHookRunsBeforeEveryRead) {
  Open();
  // The bytes come one to a read, and the third completes the frame that length byte 02 announced,
  // so no fourth read follows.
  Port().reads = {ScriptedRead{Bytes("02"), 5}, ScriptedRead{Bytes("00"), 5}, ScriptedRead{Bytes("02"), 1}};
  EXPECT_TRUE(line.Exchange(commands::Reset()).result.ok());
  EXPECT_EQ(Wait(), (Journal{"pump", "read 200 -> 1", "pump", "read 200 -> 1", "pump", "read 200 -> 1",
                             "show receive 3 Byte: 02 00 02 "}));
}

// What the bytes that came make of the exchange, and how many reads it took.
struct ReplyCase {
  const char* name;
  commands::Request request;
  std::vector<ScriptedRead> reads;
  kwelo::Result result;
  int code;
  // The idle hook runs once before each read, so this is also the number of reads the wait needed.
  int pumps;
  const char* trace;
};

// Names the case in ctest's list, which otherwise shows its bytes, addresses and all.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyTest : public ExchangeTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTest, IsJudgedAsItsBytesSay) {
  const ReplyCase& c = GetParam();
  Open();
  // The script can only be set after Open, since the port it belongs to does not exist before.
  Port().reads.assign(c.reads.begin(), c.reads.end());
  const Exchanged exchanged = line.Exchange(c.request);
  EXPECT_EQ(exchanged.result, c.result) << exchanged.result.message();
  EXPECT_EQ(exchanged.result.code(), c.code);
  EXPECT_EQ(pumps, c.pumps);
  EXPECT_EQ(receive_caption, c.trace);
}

// The frame check and the wait's end are separate matters. In StopsAtTheExpectedCount the length
// byte 07 wants eight bytes, but a reset expects three, so the wait stops after the second read
// and the third is left unused. The last argument makes each case's name part of the test's name,
// so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Exchange, ReplyTest,
    ::testing::Values(
        ReplyCase{"Accepted", commands::Reset(), {{Bytes("02 00 02"), 3}}, kwelo::Result::Accepted(), 0, 1,
                  "3 Byte: 02 00 02 "},
        // Its length byte says it is complete, but a lone 00 is no frame.
        ReplyCase{"LoneZero", commands::Reset(), {{Bytes("00"), 4}},
                  kwelo::Result::InvalidReply(InvalidReason::CutShort), -30, 1, "1 Byte: 00 "},
        // A complete reply ends the wait at once, short of the expected 8.
        ReplyCase{"CompleteBeforeExpected", commands::ReadKeyBuffer(), {{Bytes("02 07 05"), 2}},
                  kwelo::Result::Refused(7), 7, 1, "3 Byte: 02 07 05 "},
        ReplyCase{"StopsAtTheExpectedCount",
                  commands::Reset(),
                  {{Bytes("07 00"), 4}, {Bytes("1F"), 4}, {Bytes("00 00"), 4}},
                  kwelo::Result::InvalidReply(InvalidReason::CutShort),
                  -30,
                  2,
                  "3 Byte: 07 00 1F "},
        ReplyCase{"OvershootingReadEndsByTheExpectedCount", commands::Reset(), {{Bytes("02 00 02 7F"), 1}},
                  kwelo::Result::InvalidReply(InvalidReason::RunTogether), -30, 1, "4 Byte: 02 00 02 7F "},
        ReplyCase{"WrongCheckByte", commands::Reset(), {{Bytes("02 00 03"), 1}},
                  kwelo::Result::InvalidReply(InvalidReason::BadCheck), -30, 1, "3 Byte: 02 00 03 "},
        // Reads at 0 and 210 ms; at 420 ms the limit is seen.
        ReplyCase{"Silence", commands::Reset(), {}, kwelo::Result::NoReply(), -10, 2, "0 Byte: "},
        // Reads at 0, 4 and 214 ms.
        ReplyCase{"SingleByteAfterSilence", commands::Reset(), {{Bytes("02"), 4}},
                  kwelo::Result::InvalidReply(InvalidReason::CutShort), -30, 3, "1 Byte: 02 "},
        // The request itself coming back passes the frame check, its letter as status.
        ReplyCase{"TheRequestsEcho", commands::Reset(), {{Bytes("02 52 50"), 1}},
                  kwelo::Result::InvalidReply(InvalidReason::Echo), -30, 1, "3 Byte: 02 52 50 "}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST_F(ExchangeTest, SilenceTakesTwoReadsOfTheirFullTime) {
  Open();
  const std::uint32_t start = clock.ticks;
  line.Exchange(commands::Reset());
  EXPECT_EQ(clock.ticks - start, 420u) << "a read started just before the limit runs to its own time-out";
}

TEST_F(ExchangeTest, ElapsedTimeSurvivesTheTickCounterWrapping) {
  Open();
  // The starts put the wrap at different points of the wait: after 1 ms, after 256 ms and exactly
  // at the 300 ms limit (FFFFFED4 is 300 below zero). An unsigned 32-bit difference gives the
  // right elapsed time in each.
  for (std::uint32_t start : {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFFFED4u}) {
    clock.ticks = start;
    pumps = 0;
    Port().empty_read_ms = 100;
    EXPECT_EQ(line.Exchange(commands::Reset()).result, kwelo::Result::NoReply());
    // Empty reads of 100 ms start at 0, 100 and 200. At exactly 300 the limit counts as reached,
    // so there is no fourth.
    EXPECT_EQ(pumps, 3) << std::hex << start;
  }
}

TEST_F(ExchangeTest, AnEchoingAdapterHasItsEchoDroppedBeforeTheReply) {
  kwelo::OpenOptions options = WindowOptions();
  options.echo = true;
  LineRig rig("/dev/ttyS1", options);
  ASSERT_FALSE(rig.line.Open());
  // The echo 02 52 50 is split over two reads, and the second also carries the start of the reply.
  // Dropping must therefore go by bytes, not by reads, or the reply would lose its 02 00.
  rig.Port().reads = {ScriptedRead{Bytes("02 52"), 1}, ScriptedRead{Bytes("50 02 00"), 1}, ScriptedRead{Bytes("02"), 1}};
  EXPECT_TRUE(rig.line.Exchange(commands::Reset()).result.ok());
  EXPECT_EQ(rig.receive_caption, "3 Byte: 02 00 02 ");
}

TEST_F(ExchangeTest, KeysComeFromTheReplysPayloadAlone) {
  Open();
  std::array<Byte, commands::kKeyCount> keys{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // The last byte, 2D, is the check 07^1F^35. It follows directly on the five payload bytes and
  // must not be taken for a key.
  Port().reads = {ScriptedRead{Bytes("07 00 1F 35 00 00 00 2D"), 1}};
  ASSERT_TRUE(line.CmdReadKeyBuffer(keys).ok());
  EXPECT_EQ(keys, (std::array<Byte, 5>{0x1F, 0x35, 0, 0, 0}));
  // A short accepted reply: its check byte is no key.
  Port().reads = {ScriptedRead{Bytes("02 00 02"), 1}};
  ASSERT_TRUE(line.CmdReadKeyBuffer(keys).ok());
  EXPECT_EQ(keys, (std::array<Byte, 5>{}));
  // A refusal leaves the keys as they were.
  keys = {1, 2, 3, 4, 5};
  // A proper frame, as 02^01 = 03, with status 01. The keys are set to 1 to 5 first because the
  // reply before left them zero, which could not show whether they were cleared.
  Port().reads = {ScriptedRead{Bytes("02 01 03"), 1}};
  EXPECT_EQ(line.CmdReadKeyBuffer(keys), kwelo::Result::Refused(1));
  EXPECT_EQ(keys, (std::array<Byte, 5>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace vuvi::engine
