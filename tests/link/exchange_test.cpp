/*
 * Runs whole exchanges of the link against a fake serial port, host and clock that record their
 * steps in one journal, so that the order of line keying, purges, writes, reads and waits can be
 * compared as a list. A test opens the port, scripts the reads it will get, sends a frame and
 * collects the reply into an array. Time passes only in the fake clock, which makes time limits
 * and turnarounds exact numbers. The cases also cover running without a port, losing the device
 * and opening it again, and an exchange started from within another one's wait.
 */
#include "link/exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "tests/support/fake_link.h"

namespace vuvi::link {
namespace {

using testing::Bytes;
using testing::FakeClock;
using testing::Journal;
using testing::RecordingHost;
using testing::RecordingSerial;
using testing::ScriptedRead;

class ExchangeTest : public ::testing::Test, protected testing::FakeLinkRig {
 protected:
  // Valid only once an open has created a port, since it dereferences the last one made. Reads for
  // a port that a later exchange will open have to go into serial.initial_reads instead.
  testing::RecordingPort& Port() { return *serial.last_port; }
  // Clears the journal after opening, so that a test's expected list starts with its own first
  // step. Port number 2 stands for /dev/ttyS1 in the port table.
  void Open() {
    ASSERT_EQ(link.OpenPort(2), 0);
    journal.clear();
  }
};

TEST_F(ExchangeTest, OpenPortConfiguresInOrder) {
  EXPECT_EQ(link.OpenPort(2), 0);
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(journal, (Journal{"open /dev/ttyS1", "queues 200 200", "timeouts", "line", "mask txempty", "CLRDTR"}));

  // With these values a read of 200 bytes on a silent line lasts 200 * 1 + 10 = 210 ms, the step
  // in which the time limit tests below count.
  const auto& t = Port().timeouts;
  EXPECT_EQ(std::tie(t.read_interval_ms, t.read_multiplier_ms, t.read_constant_ms, t.write_multiplier_ms,
                     t.write_constant_ms),
            std::make_tuple(4, 1, 10, 10, 100));
  const auto& line = Port().line;
  EXPECT_EQ(line.baud, 9600);
  EXPECT_EQ(line.data_bits, 8);
  EXPECT_EQ(line.parity, Parity::Even);
  EXPECT_EQ(line.stop_bits, 1);
  EXPECT_TRUE(line.parity_check);
  EXPECT_TRUE(line.binary);
  EXPECT_NE(line.xon_char, line.xoff_char);
}

TEST_F(ExchangeTest, OpenPortFailuresLeaveNoPort) {
  serial.fail_open = true;
  EXPECT_EQ(link.OpenPort(2), -1);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_NE(link.LastOpenError().find("/dev/ttyS1"), std::string::npos);

  // Here the device does open and the next step fails. The link must give the port up again, not
  // keep one that is half configured.
  serial.fail_open = false;
  serial.fail_setup_queues = true;
  journal.clear();
  EXPECT_EQ(link.OpenPort(2), -1);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(journal, (Journal{"open /dev/ttyS1", "queues 200 200"})) << "nothing configured after a failed set-up";
}

TEST_F(ExchangeTest, ExplicitDeviceReplacesThePortTable) {
  link.SetDeviceOverride("/dev/ttyUSB0");
  EXPECT_EQ(link.OpenPort(2), 0);
  EXPECT_EQ(journal.front(), "open /dev/ttyUSB0");
}

// The array is longer than the frame and filled with EE behind it, which shows two things: only n
// bytes and the check byte 02 ^ 43 = 41 go out, and the check byte is added to a copy, not written
// into the caller's array at index n.
TEST_F(ExchangeTest, SendFrameKeysRtsAroundTheWriteAndTheTurnaround) {
  Open();
  auto request = Bytes("02 43");
  request.resize(101, 0xEE);
  const auto before = request;
  const std::int64_t spin_start = clock.counter;
  link.SendFrame(request, 2);

  // The last entry carries the counter value at which RTS was dropped, so the first seven are
  // compared as text and the eighth is parsed below.
  ASSERT_EQ(journal.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 7),
            (Journal{"show send 3 Byte: 02 43 41 ", "show waiting", "SETRTS", "purge tx", "purge rx", "write 02 43 41",
                     "wait txempty"}));
  EXPECT_EQ(host.receive_caption, "Warte auf Antwort");
  EXPECT_EQ(request, before) << "the caller's array is left alone";

  // Released after n + 2 = 4 character times at 873/s: 4581.9 us of a 1 MHz counter.
  const std::int64_t released_at = std::stoll(journal.back().substr(std::string("CLRRTS at ").size()));
  EXPECT_EQ(released_at - spin_start, 1 + 4582) << "first read is t0, the spin stops at the first t >= threshold";
}

TEST_F(ExchangeTest, TurnaroundForANineteenByteFrame) {
  Open();
  std::array<Byte, 19> frame{0x12, 0x48};
  link.SendFrame(frame, 18);
  // Eighteen bytes and the check byte make nineteen. The zeros leave the XOR unchanged, so the
  // check is 12 ^ 48 = 5A.
  EXPECT_EQ(journal[5], "write 12 48 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5A");
  // 20 / 873 s is 22909.5 us, so the first whole count that reaches it is 22910 after t0. Each
  // read moves the fake counter on by one, which is why the number of reads equals the time spent.
  EXPECT_EQ(clock.counter_reads, 1 + 22910) << "20 character times: 22.9 ms";
}

// The caller asks for four bytes of an array of three. The count is cut to what is there and the
// check byte follows directly: 04 ^ 53 ^ 01 = 56.
TEST_F(ExchangeTest, SendFrameNeverReadsPastTheCallersArray) {
  Open();
  const std::array<Byte, 3> frame{0x04, 0x53, 0x01};
  link.SendFrame(frame, 4);
  EXPECT_EQ(journal[5], "write 04 53 01 56");
}

TEST_F(ExchangeTest, WithoutAPortTheStepsTakeTheirTimeAsleep) {
  serial.fail_open = true;
  ASSERT_EQ(link.OpenPort(2), -1);
  journal.clear();
  std::array<Byte, 101> buffer{0x02, 0x52};
  link.SendFrame(buffer, 2);
  EXPECT_EQ(journal, (Journal{"show send 3 Byte: 02 52 50 ", "show waiting"}));
  // The sleep is counted in nanoseconds: four characters at 873 per second, rounded down to
  // 4581901.
  EXPECT_EQ(clock.slept.count(), 4'000'000'000 / 873) << "the turnaround's 4 character times pass";
  EXPECT_EQ(clock.counter_reads, 0) << "without spinning: there is nothing to key";

  journal.clear();
  EXPECT_EQ(link.ReceiveReply(3, 300, buffer), kResultNoReply);
  EXPECT_EQ(journal, (Journal{"wait 300 ms", "show receive 0 Byte: "})) << "one wait for messages, no polling";
  EXPECT_EQ(clock.ticks, 300u);
}

TEST_F(ExchangeTest, WaitingForMessagesWithoutAPortLetsHandlersRunUntilTheLimit) {
  serial.fail_open = true;
  ASSERT_EQ(link.OpenPort(2), -1);
  // Messages come at 0 and at 120 ms; each wait returns after handling them.
  int batches = 0;
  // The first two waits end after 120 ms each and the third uses up what it is given. The link
  // must therefore pass the time that remains, 300, 180 and then 60 ms; passing the full limit
  // each time would end at 540 ms.
  host.on_wait = [&](std::uint32_t max_ms) { clock.ticks += (batches++ < 2) ? std::min(120u, max_ms) : max_ms; };
  std::array<Byte, 101> buffer{0x02, 0x52};
  EXPECT_EQ(link.ReceiveReply(3, 300, buffer), kResultNoReply);
  EXPECT_EQ(host.waits, 3);
  EXPECT_EQ(clock.ticks, 300u);
}

// When the transmitter does not run empty, the unsent bytes are purged first and RTS is dropped
// after that. The purge is the one entry more than in a normal send.
TEST_F(ExchangeTest, AFrameThatNeverLeavesIsFlushedAndTheBusReleased) {
  Open();
  Port().never_sent = true;
  std::array<Byte, 101> frame{0x02, 0x43};
  link.SendFrame(frame, 2);
  ASSERT_EQ(journal.size(), 9u);
  EXPECT_EQ(journal[6], "wait txempty");
  EXPECT_EQ(journal[7], "purge tx");
  EXPECT_EQ(journal[8].rfind("CLRRTS", 0), 0u);
  // A two-byte request that did go out takes 4583 reads of the counter.
  EXPECT_LT(clock.counter_reads, 10) << "no turnaround after a frame that did not go out";
}

// Set-up stops at the refused line settings, before the event mask and DTR. Unlike a device that
// could not be opened at all, this one is not tried again, even with reopening switched on.
TEST_F(ExchangeTest, SettingsTheDeviceRefusesFailTheOpen) {
  serial.refuse_line = "even parity";
  link.SetReopenBeforeExchange(true);
  EXPECT_EQ(link.OpenPort(2), -1);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.LastOpenError(),
            "cannot open /dev/ttyS1: the device does not take 9600 baud 8E1 raw (refused: even parity)");
  EXPECT_EQ(journal, (Journal{"open /dev/ttyS1", "queues 200 200", "timeouts", "line"}));

  // Not tried again before each exchange: every open would pulse its lines.
  journal.clear();
  std::array<Byte, 101> buffer{0x02, 0x43};
  link.SendFrame(buffer, 2);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "open /dev/ttyS1"), 0);
}

class HangUpTest : public ExchangeTest {
 protected:
  std::array<Byte, 101> buffer{};

  std::int16_t Exchange() {
    // The reply is collected into the same array as the request, so the request has to be put back
    // before every exchange. The assignment also zeroes the rest of the array.
    buffer = {0x02, 0x43};
    link.SendFrame(buffer, 2);
    return link.ReceiveReply(3, 300, buffer);
  }
};

// The hang-up comes at the first read, before any time has passed, so the whole 300 ms are still
// to be waited for. The host is told once per loss, not once per exchange that fails because of
// it.
TEST_F(HangUpTest, ClosesThePortReportsOnceAndStopsTouchingIt) {
  Open();
  Port().hang_up_at_read = 1;
  EXPECT_EQ(Exchange(), kResultNoReply);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_TRUE(link.DeviceGone());
  EXPECT_EQ(host.devices_gone, (std::vector<std::string>{"/dev/ttyS1"}));
  EXPECT_EQ(std::vector<std::string>(journal.end() - 4, journal.end()),
            (Journal{"read 200 -> hung up", "device gone /dev/ttyS1", "wait 300 ms", "show receive 0 Byte: "}))
      << "the rest of the time limit is waited for, not polled";

  // Without reopening, later exchanges go nowhere and say nothing more.
  journal.clear();
  EXPECT_EQ(Exchange(), kResultNoReply);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "open /dev/ttyS1"), 0);
  EXPECT_EQ(host.devices_gone.size(), 1u);
  EXPECT_TRUE(link.DeviceGone());
}

TEST_F(HangUpTest, ALaterExchangeReopensTheSamePathQuietly) {
  link.SetDeviceOverride("/dev/serial/by-id/usb-adapter-port0");
  link.SetReopenBeforeExchange(true);
  ASSERT_EQ(link.OpenPort(2), 0);
  Port().hang_up_at_read = 1;
  EXPECT_EQ(Exchange(), kResultNoReply);

  // Still gone: the attempt fails quietly and the exchange runs without a port.
  serial.fail_open = true;
  journal.clear();
  EXPECT_EQ(Exchange(), kResultNoReply);
  // Being the first entry, the open comes before anything is shown or sent.
  EXPECT_EQ(journal.front(), "open /dev/serial/by-id/usb-adapter-port0");
  EXPECT_EQ(host.devices_gone.size(), 1u);

  // Back: the same path opens again before the exchange, which works.
  serial.fail_open = false;
  // The port that will deliver this reply does not exist until the exchange opens it, so its reads
  // are set on the serial fake.
  serial.initial_reads = {ScriptedRead{Bytes("02 00 02"), 3}};
  journal.clear();
  EXPECT_EQ(Exchange(), 0);
  EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 3),
            (Journal{"open /dev/serial/by-id/usb-adapter-port0", "queues 200 200", "timeouts"}));
  EXPECT_TRUE(link.IsOpen());
  // A successful reopening clears the gone state, while the one report already made stays the only
  // one.
  EXPECT_FALSE(link.DeviceGone());
  EXPECT_EQ(host.devices_gone.size(), 1u);
}

// A failed first open is retried like a lost device, but it must not count as a hang-up.
TEST_F(HangUpTest, APortThatNeverOpenedIsTriedAgainToo) {
  link.SetReopenBeforeExchange(true);
  serial.fail_open = true;
  ASSERT_EQ(link.OpenPort(2), -1);
  serial.fail_open = false;
  serial.initial_reads = {ScriptedRead{Bytes("02 00 02"), 3}};
  EXPECT_EQ(Exchange(), 0);
  EXPECT_TRUE(link.IsOpen());
  EXPECT_FALSE(link.DeviceGone()) << "it never hung up";
}

// Messages are handled before each read, even when a reply arrives byte by byte. The third byte
// completes the frame that length byte 02 announces, so no fourth pump follows.
TEST_F(ExchangeTest, ReceiveReplyPumpsBeforeEveryRead) {
  Open();
  Port().reads = {ScriptedRead{Bytes("02"), 5}, ScriptedRead{Bytes("00"), 5}, ScriptedRead{Bytes("02"), 1}};
  std::array<Byte, 101> reply{};
  EXPECT_EQ(link.ReceiveReply(3, 300, reply), 0);
  EXPECT_EQ(journal, (Journal{"pump", "read 200 -> 1", "pump", "read 200 -> 1", "pump", "read 200 -> 1",
                              "show receive 3 Byte: 02 00 02 "}));
}

// A length byte of 0 announces 0 + 1 = 1 byte, so the collection ends at once, yet a valid reply
// has at least three bytes. The 52 left over from the request must not be taken for a received
// status.
TEST_F(ExchangeTest, ALoneZeroEndsTheCollectionButIsNoReplyFrame) {
  Open();
  Port().reads = {ScriptedRead{Bytes("00"), 4}};
  std::array<Byte, 101> buffer{0x02, 0x52};  // the request, as a command leaves it
  EXPECT_EQ(link.ReceiveReply(3, 300, buffer), kResultBadCheck);
  EXPECT_EQ(host.pumps, 1) << "its length byte says it is complete";
  EXPECT_EQ(host.receive_caption, "1 Byte: 00 ");
}

TEST_F(ExchangeTest, ReceiveReplyStopsWhenTheFrameIsComplete) {
  Open();
  Port().reads = {ScriptedRead{Bytes("02 07 05"), 2}};
  std::array<Byte, 101> reply{};
  // Eight bytes are allowed for, but length byte 02 makes the reply complete at three. The check
  // 02 ^ 07 = 05 fits, so the status 7 becomes the result.
  EXPECT_EQ(link.ReceiveReply(8, 300, reply), 7);
  EXPECT_EQ(host.pumps, 1) << "a complete reply ends the wait at once";
  EXPECT_EQ(link.LastResult(), 7);
}

TEST_F(ExchangeTest, ReceiveReplyStopsAtTheExpectedCount) {
  Open();
  // Length byte 07 announces eight bytes, so only the expected count of 3 can end this collection.
  // It does so after the second read, and the third scripted read is never taken.
  Port().reads = {ScriptedRead{Bytes("07 00"), 4}, ScriptedRead{Bytes("1F"), 4}, ScriptedRead{Bytes("00 00"), 4}};
  std::array<Byte, 101> reply{};
  EXPECT_EQ(link.ReceiveReply(3, 300, reply), kResultBadCheck) << "07 00 1F: 1F is not 07 ^ 00";
  EXPECT_EQ(host.pumps, 2);
  EXPECT_EQ(host.receive_caption, "3 Byte: 07 00 1F ");
}

// Four bytes are not the 02 + 1 = 3 that the length byte announces, so the frame never counts as
// complete; the expected count, already passed, ends the wait. The surplus byte makes the reply
// invalid although its first three bytes form a good frame.
TEST_F(ExchangeTest, OvershootingReadEndsByTheExpectedCount) {
  Open();
  Port().reads = {ScriptedRead{Bytes("02 00 02 7F"), 1}};
  std::array<Byte, 101> reply{};
  EXPECT_EQ(link.ReceiveReply(3, 300, reply), kResultBadCheck);
  EXPECT_EQ(host.pumps, 1);
}

// At 210 ms the limit of 300 is not reached, so another full read starts and ends at 420 ms. A
// wait can thus exceed its limit by most of one read.
TEST_F(ExchangeTest, TimeLimitIsTestedBeforeEachReadSoTheLastReadRunsOut) {
  Open();
  std::array<Byte, 101> reply{};
  EXPECT_EQ(link.ReceiveReply(3, 300, reply), kResultNoReply);
  EXPECT_EQ(host.pumps, 2) << "reads at 0 and 210 ms; at 420 ms the limit is seen";
  EXPECT_EQ(clock.ticks, 420u);
  EXPECT_EQ(host.receive_caption, "0 Byte: ");
}

TEST_F(ExchangeTest, SingleByteAfterSilence) {
  Open();
  Port().reads = {ScriptedRead{Bytes("02"), 4}};
  std::array<Byte, 101> reply{};
  // A byte that did arrive makes this a bad reply, not a missing one.
  EXPECT_EQ(link.ReceiveReply(3, 300, reply), kResultBadCheck);
  EXPECT_EQ(host.receive_caption, "1 Byte: 02 ");
}

TEST_F(ExchangeTest, ElapsedTimeSurvivesTheTickCounterWrapping) {
  Open();
  // Starting at FFFFFF00, 300 ms later the counter reads 2C, and the unsigned difference is still
  // 300. FFFFFED4 plus 300 gives exactly 0, where comparing with an absolute end time would stop
  // too early. With reads of 100 ms at 0, 100 and 200, each start must give three pumps.
  for (std::uint32_t start : {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFFFED4u}) {
    clock.ticks = start;
    host.pumps = 0;
    Port().empty_read_ms = 100;
    std::array<Byte, 101> reply{};
    EXPECT_EQ(link.ReceiveReply(3, 300, reply), kResultNoReply);
    EXPECT_EQ(host.pumps, 3) << std::hex << start;
  }
}

TEST_F(ExchangeTest, BytesBeyondTheReplyArrayAreDropped) {
  Open();
  Port().reads = {ScriptedRead{Bytes("09 00 00 00 00 00 00 00 00 09"), 1}};
  // The link is given only the first four of these sixteen bytes. The AA pattern behind them
  // reveals any write past the end of the span.
  std::array<Byte, 16> storage{};
  std::fill(storage.begin(), storage.end(), 0xAA);
  std::span<Byte> reply(storage.data(), 4);
  EXPECT_EQ(link.ReceiveReply(20, 300, reply), kResultBadCheck);
  EXPECT_EQ(host.receive_caption, "4 Byte: 09 00 00 00 ");
  EXPECT_EQ(host.pumps, 1) << "a full array ends the collection";
  EXPECT_TRUE(std::all_of(storage.begin() + 4, storage.end(), [](Byte b) { return b == 0xAA; }));
}

TEST_F(ExchangeTest, NestedExchangeInsideTheWaitLeavesTheOuterReplyIntact) {
  Open();
  // The outer reply's first byte is in when a nested exchange runs from the
  // next pump and takes a reply of its own; then the rest of the outer comes.
  Port().reads = {ScriptedRead{Bytes("02"), 5}, ScriptedRead{Bytes("02 05 07"), 3}, ScriptedRead{Bytes("00 02"), 3}};
  std::int16_t nested_result = 99;
  bool nested_done = false;
  host.on_pump = [&] {
    // The nested wait pumps too and so enters this handler again. The pump count and the flag keep
    // it from starting yet another exchange.
    if (host.pumps != 2 || nested_done) return;
    nested_done = true;
    std::array<Byte, 101> nested{0x02, 0x43};
    link.SendFrame(nested, 2);
    nested_result = link.ReceiveReply(3, 300, nested);
  };
  std::array<Byte, 101> outer{0x02, 0x52};
  link.SendFrame(outer, 2);
  // Both exchanges share one port and its script: the nested one takes 02 05 07, and the outer one
  // goes on with 00 02 after its own 02. This works only if each call keeps its own count and
  // bytes.
  EXPECT_EQ(link.ReceiveReply(3, 300, outer), 0);
  EXPECT_EQ(nested_result, 5);
  EXPECT_EQ(host.receive_caption, "3 Byte: 02 00 02 ");
}

}  // namespace
}  // namespace vuvi::link
