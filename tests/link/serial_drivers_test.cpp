// The termios layer and the exchange against models of real serial drivers
// (tests/support/serial_driver_model.h), timed on the model's clock.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>

#include "commands/requests.h"
#include "engine/line.h"
#include "link/posix_serial.h"
#include "link/transport.h"
#include "link/turnaround.h"
#include "tests/support/fake_link.h"
#include "tests/support/pty_peer.h"
#include "tests/support/serial_driver_model.h"

namespace vuvi::link {
namespace {

using testing::Bytes;
using testing::DriverTraits;
using testing::ModelClock;
using testing::RxFlag;
using testing::SerialDriverModel;

constexpr std::int64_t kMs = 1'000'000;  // model clock ticks per millisecond

// The transport over a driver model, timed on the model's clock.
struct DriverRig {
  explicit DriverRig(DriverTraits traits) : driver(std::move(traits), clock) {}

  bool Open() { return transport.Open("/dev/ttyMODEL0").opened; }
  // Sends a frame of n bytes before its check byte: n 48 00 ... and the check byte.
  SendOutcome Send(std::int16_t n) {
    frame.assign(static_cast<std::size_t>(n), 0);
    frame[0] = static_cast<Byte>(n);
    frame[1] = 0x48;
    frame.push_back(CheckByte(frame, frame.size()));
    return transport.SendFrame(frame);
  }
  // The reply's result code, as the traces give it; the reply's trace in trace.
  int Receive() {
    std::array<Byte, 101> reply{};
    ReplyWait wait;
    wait.wait_out_without_port = true;
    const ReplyOutcome got = transport.ReceiveReply(frame, reply, wait);
    const std::span<const Byte> kept(reply.data(), got.count);
    trace = ByteTrace(kept.size(), kept);
    return got.hung_up ? kResultNoReply : JudgeReply(kept, frame).code();
  }

  ModelClock clock;
  SerialDriverModel driver;
  PosixSerialSystem serial{driver, clock};
  Transport transport{serial, clock};
  std::vector<Byte> frame;
  std::string trace;
};

struct TurnaroundCase {
  const char* name;
  DriverTraits (*driver)();
  std::int16_t n;
};

// Names the case in ctest's list, which otherwise shows its bytes, addresses and all.
void PrintTo(const TurnaroundCase& c, std::ostream* os) { *os << c.name; }

class TurnaroundTest : public ::testing::TestWithParam<TurnaroundCase> {};

// Whatever the driver tells, and however late, RTS drops n + 2 character
// times at 873/s after the last stop bit: never before, and late by no
// more than the control transfer that lowers it on USB and a fraction of
// the poll step. The write meets the adapter's status reports and the USB
// frames at several phases.
TEST_P(TurnaroundTest, RtsIsReleasedTheTurnaroundAfterTheLastStopBit) {
  const DriverTraits traits = GetParam().driver();
  const std::int16_t n = GetParam().n;
  const double turnaround_ms = (n + 2) * 1000.0 / 873.0;
  const double allowed_late_ms = static_cast<double>(traits.control_transfer.count()) / kMs + 0.25;
  for (std::int64_t phase_us : {0, 370, 5'100, 9'800}) {
    SCOPED_TRACE("write at phase " + std::to_string(phase_us) + " us");
    DriverRig rig(traits);
    ASSERT_TRUE(rig.Open());
    rig.clock.SleepFor(std::chrono::microseconds(phase_us));
    rig.Send(n);
    ASSERT_TRUE(rig.driver.LastStopBit());
    ASSERT_TRUE(rig.driver.RtsReleasedAt());
    const double late_ms =
        static_cast<double>(*rig.driver.RtsReleasedAt() - *rig.driver.LastStopBit()) / kMs - turnaround_ms;
    EXPECT_GE(late_ms, 0.0) << "early";
    EXPECT_LE(late_ms, allowed_late_ms);
    EXPECT_FALSE(rig.driver.Rts());
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, TurnaroundTest,
                         ::testing::Values(TurnaroundCase{"Uart16550_3Bytes", testing::Uart16550, 2},
                                           TurnaroundCase{"Uart16550_19Bytes", testing::Uart16550, 18},
                                           TurnaroundCase{"Uart16550_101Bytes", testing::Uart16550, 100},
                                           TurnaroundCase{"Ftdi_3Bytes", testing::FtdiAdapter, 2},
                                           TurnaroundCase{"Ftdi_19Bytes", testing::FtdiAdapter, 18},
                                           TurnaroundCase{"FtdiOldChip_3Bytes", testing::FtdiOldChip, 2},
                                           TurnaroundCase{"FtdiOldChip_19Bytes", testing::FtdiOldChip, 18},
                                           TurnaroundCase{"FtdiInQemu_3Bytes", testing::FtdiInQemu, 2},
                                           TurnaroundCase{"FtdiInQemu_19Bytes", testing::FtdiInQemu, 18},
                                           TurnaroundCase{"Cp210x_3Bytes", testing::Cp210xAdapter, 2},
                                           TurnaroundCase{"Cp210x_19Bytes", testing::Cp210xAdapter, 18},
                                           TurnaroundCase{"Pl2303Ch341_3Bytes", testing::UsbAdapterWithoutLsr, 2},
                                           TurnaroundCase{"Pl2303Ch341_19Bytes", testing::UsbAdapterWithoutLsr, 18},
                                           TurnaroundCase{"CdcAcm_3Bytes", testing::CdcAcm, 2},
                                           TurnaroundCase{"CdcAcm_19Bytes", testing::CdcAcm, 18}),
                         [](const auto& info) { return std::string(info.param.name); });

// System calls take time to reach the UART: the frame starts a little
// after the write was made, and the register may empty between the
// caller's look at the clock and the read. "Sent" is never taken from the
// look before the read.
TEST(SerialDrivers, SystemCallsThatTakeTimeNeverMakeTheReleaseEarly) {
  for (std::int16_t n : {2, 18}) {
    for (std::int64_t entry_ns = 500; entry_ns <= 40'000; entry_ns += 1'500) {
      SCOPED_TRACE(std::to_string(n) + " bytes, calls taking " + std::to_string(entry_ns) + " ns");
      DriverTraits traits = testing::Uart16550();
      traits.call_entry = std::chrono::nanoseconds(entry_ns);
      DriverRig rig(traits);
      ASSERT_TRUE(rig.Open());
      rig.Send(n);
      const std::int64_t turnaround = (n + 2) * 1000 * kMs / 873;
      EXPECT_GE(*rig.driver.RtsReleasedAt() - *rig.driver.LastStopBit(), turnaround);
    }
  }
}

// Sleeps end late on a real machine (timer slack, the wake-up). The 16550's
// last stop bit is still found at once, so RTS drops on the dot.
TEST(SerialDrivers, TheLastStopBitIsFoundAtOnceThoughSleepsEndLate) {
  for (std::int16_t n : {2, 18}) {
    DriverRig rig(testing::Uart16550());
    rig.clock.sleep_overshoot = 80'000;
    ASSERT_TRUE(rig.Open());
    rig.Send(n);
    const double late_ms =
        static_cast<double>(*rig.driver.RtsReleasedAt() - *rig.driver.LastStopBit()) / kMs - (n + 2) * 1000.0 / 873.0;
    EXPECT_GE(late_ms, 0.0) << n;
    EXPECT_LT(late_ms, 0.02) << n;
  }
}

// The turnaround asleep but for its last stretch releases RTS as exactly
// as the spin, with sleeps that end late, and keeps the processor for
// little more than the stretch and the search for the last stop bit.
TEST(SerialDrivers, SleepThenSpinReleasesAsExactlyAsTheSpinAwakeOnlyAtTheEnd) {
  for (DriverTraits (*driver)() : {testing::Uart16550, testing::FtdiAdapter, testing::Cp210xAdapter}) {
    for (TurnaroundWait how : {TurnaroundWait::Spin, TurnaroundWait::SleepThenSpin}) {
      DriverRig rig(driver());
      SCOPED_TRACE(driver().name);
      SCOPED_TRACE(how == TurnaroundWait::Spin ? "spin" : "sleep then spin");
      rig.clock.sleep_overshoot = 80'000;
      rig.transport.SetTurnaroundWait(how);
      ASSERT_TRUE(rig.Open());
      const std::int64_t slept_before = rig.clock.slept, before = rig.clock.Now();
      rig.Send(18);
      const std::int64_t awake = (rig.clock.Now() - before) - (rig.clock.slept - slept_before);
      const std::int64_t turnaround = 20'000 * kMs / 873;
      const std::int64_t late = *rig.driver.RtsReleasedAt() - *rig.driver.LastStopBit() - turnaround;
      EXPECT_GE(late, 0);
      EXPECT_LE(late, driver().control_transfer.count() + kMs / 4);
      if (how == TurnaroundWait::Spin) {
        EXPECT_GE(awake, turnaround * 9 / 10);
      } else {
        EXPECT_LT(awake, std::chrono::nanoseconds(kSpinStretch).count() + kMs);
      }
    }
  }
}

// What the link does about each driver's low-latency mode: set on an
// adapter that reports its line status (ftdi_sio) for as long as the port
// is open, and put back at close; old FTDI chips take the request without
// effect (see RtsIsReleasedTheTurnaroundAfterTheLastStopBit for how "sent"
// is found there). Every other driver is left alone.
TEST(SerialDrivers, LowLatencyIsSetOnlyWhileAReportingAdapterIsOpen) {
  struct Case {
    DriverTraits (*driver)();
    bool set;
  };
  for (const Case& c :
       {Case{testing::FtdiAdapter, true}, Case{testing::FtdiOldChip, true}, Case{testing::Uart16550, false},
        Case{testing::Cp210xAdapter, false}, Case{testing::CdcAcm, false}, Case{testing::PseudoTerminalSlave, false}}) {
    SCOPED_TRACE(c.driver().name);
    DriverRig rig(c.driver());
    ASSERT_TRUE(rig.Open());
    EXPECT_EQ(rig.driver.LowLatency(), c.set);
    rig.transport.Close();
    EXPECT_FALSE(rig.driver.LowLatency());
    const auto calls = rig.driver.CallNames();
    const auto set = std::count(calls.begin(), calls.end(), "TIOCSSERIAL low latency on");
    const auto restored = std::count(calls.begin(), calls.end(), "TIOCSSERIAL low latency off");
    EXPECT_EQ(set, c.set ? 1 : 0);
    EXPECT_EQ(restored, c.set ? 1 : 0);
  }
}

// close() waits up to 30 s for output the driver still holds. A port on an
// adapter that stopped taking its bytes lets go at once, the output
// discarded first.
TEST(SerialDrivers, ClosingAPortWithOutputStuckDoesNotWaitForIt) {
  ModelClock clock;
  SerialDriverModel driver(testing::StalledCdcAcm(), clock);
  PosixSerialSystem serial(driver, clock);
  OpenResult opened = serial.Open("/dev/ttyMODEL0");
  ASSERT_TRUE(opened.port) << opened.message;
  const std::array<Byte, 3> frame{0x02, 0x43, 0x41};
  ASSERT_EQ(opened.port->Write(frame).taken, frame.size());
  const std::int64_t before = clock.Now();
  opened.port.reset();
  EXPECT_LT(clock.Now() - before, 5 * kMs);
  EXPECT_FALSE(driver.IsOpen());
  const auto calls = driver.CallNames();
  const auto flush = std::find(calls.begin(), calls.end(), "TCOFLUSH");
  EXPECT_LT(flush - calls.begin(), std::find(calls.begin(), calls.end(), "close") - calls.begin());
}

TEST(SerialDrivers, ADeviceThatNeverDrainsIsGivenUpAfterTheWriteTimeout) {
  for (std::int16_t n : {2, 18}) {
    DriverRig rig(testing::StalledCdcAcm());
    ASSERT_TRUE(rig.Open());
    EXPECT_EQ(rig.Send(n).kind, SendOutcome::Kind::NotSent);
    ASSERT_TRUE(rig.driver.WriteStart());
    ASSERT_TRUE(rig.driver.RtsReleasedAt());
    // 10 ms per byte of the frame (n + 1 with the check byte) and 100 ms.
    const std::int64_t timeout = (10 * (n + 1) + 100) * kMs;
    const std::int64_t released = *rig.driver.RtsReleasedAt() - *rig.driver.WriteStart();
    EXPECT_GE(released, timeout) << n;
    EXPECT_LT(released, timeout + kMs) << n;
    const auto calls = rig.driver.CallNames();
    const auto flush = std::find(calls.rbegin(), calls.rend(), "TCOFLUSH");
    ASSERT_NE(flush, calls.rend());
    EXPECT_EQ(*(flush - 1), "TIOCMBIC RTS") << "the stuck output is thrown away, then the bus released";
  }
}

// The kernel raises DTR and RTS inside open(), so they pulse: the link
// lowers them as its first call after it. The pulse lasts that call, on USB
// a control transfer.
TEST(SerialDrivers, TheOpenPulseLastsNoLongerThanLoweringTheLines) {
  for (DriverTraits (*driver)() : {testing::Uart16550, testing::FtdiAdapter, testing::Cp210xAdapter,
                                   testing::UsbAdapterWithoutLsr, testing::CdcAcm}) {
    const DriverTraits traits = driver();
    SCOPED_TRACE(traits.name);
    ModelClock clock;
    SerialDriverModel model(traits, clock);
    PosixSerialSystem serial(model, clock);
    OpenResult opened = serial.Open("/dev/ttyMODEL0");
    ASSERT_TRUE(opened.port);
    const auto calls = model.CallNames();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "open");
    EXPECT_EQ(calls[1], "TIOCMBIC RTS DTR");
    ASSERT_TRUE(model.RtsRaisedAt() && model.RtsReleasedAt());
    const std::int64_t pulse = *model.RtsReleasedAt() - *model.RtsRaisedAt();
    EXPECT_LE(pulse, traits.control_transfer.count() + 10 * clock.read_cost);
    EXPECT_FALSE(model.Dtr());
  }
}

TEST(SerialDrivers, ModemLinesAreLowRightAfterOpenAndRtsWhenThePortGoes) {
  ModelClock clock;
  SerialDriverModel driver(testing::Uart16550(), clock);
  PosixSerialSystem serial(driver, clock);
  OpenResult opened = serial.Open("/dev/ttyMODEL0");
  ASSERT_TRUE(opened.port);
  auto calls = driver.CallNames();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "open");
  EXPECT_EQ(calls[1], "TIOCMBIC RTS DTR") << "before anything else";
  EXPECT_FALSE(driver.Rts());
  EXPECT_FALSE(driver.Dtr());

  EXPECT_TRUE(driver.Settings().c_cflag & HUPCL) << "the kernel lowers the lines if the process dies";

  // Keyed, then the port object goes away: RTS drops before the close.
  ASSERT_TRUE(opened.port->SetRts(true));
  termios no_hupcl = driver.Settings();
  no_hupcl.c_cflag &= ~HUPCL;  // so only the port object can lower it
  driver.Tcsetattr(0, TCSANOW, &no_hupcl);
  opened.port.reset();
  calls = driver.CallNames();
  const auto released = std::find(calls.begin(), calls.end(), "TIOCMBIC RTS");
  ASSERT_NE(released, calls.end());
  EXPECT_LT(released - calls.begin(), std::find(calls.begin(), calls.end(), "close") - calls.begin());
  EXPECT_FALSE(driver.Rts());
  EXPECT_FALSE(driver.IsOpen());
}

// A second program on a device that one holds. As root TIOCEXCL does not
// refuse it, and the kernel raises RTS and DTR in open() itself: the lock
// file keeps it from opening the device at all. Where there is no lock file
// (its directory unusable), the device's own lock refuses it before it has
// touched either line, and the first one's keyed bus stays keyed.
TEST(SerialDrivers, ASecondProgramLeavesTheFirstOnesLineAlone) {
  testing::PtyPeer device;  // a real device node: the lock file is named by its number
  char lock_directory[] = "/tmp/vuvi-locks-XXXXXX";
  ASSERT_NE(::mkdtemp(lock_directory), nullptr);
  ModelClock clock;
  SerialDriverModel driver(testing::Uart16550(), clock, device.path());
  driver.OpenAsRoot();
  PosixSerialSystem first(driver, clock, lock_directory);
  OpenResult held = first.Open(device.path());
  ASSERT_TRUE(held.port) << held.message;
  ASSERT_TRUE(held.port->SetRts(true));  // in the middle of sending
  const std::size_t calls_before = driver.Calls().size();

  PosixSerialSystem second(driver, clock, lock_directory);
  OpenResult refused = second.Open(device.path());
  EXPECT_EQ(refused.port, nullptr);
  EXPECT_EQ(refused.error, EBUSY);
  EXPECT_EQ(refused.message, "cannot open " + device.path() + ": " + std::strerror(EBUSY) + " (held by " +
                                 program_invocation_short_name + ", process " + std::to_string(::getpid()) + ")");
  EXPECT_EQ(driver.Calls().size(), calls_before) << "the device was not even opened";

  PosixSerialSystem without_lock_file(driver, clock, "");
  refused = without_lock_file.Open(device.path());
  EXPECT_EQ(refused.error, EBUSY);
  const auto calls = driver.CallNames();
  EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(calls_before), calls.end()),
            (std::vector<std::string>{"open", "close"}));
  EXPECT_TRUE(driver.Rts()) << "still keyed by the first";
  EXPECT_TRUE(held.port->SetRts(false));
  held.port.reset();

  // Given up, the port is free for the next program.
  EXPECT_TRUE(second.Open(device.path()).port);
  std::filesystem::remove_all(lock_directory);
}

// A glitch on the line (typically as RTS switches the transceiver) comes in
// with a parity or framing error, or as a break, just before a refusal. With
// the line flags chosen it never reaches the reply.
TEST(SerialDrivers, BadCharactersAndBreaksNeverBecomeReplyBytes) {
  const termios flags = *LineTermios(LineSettings{}, termios{});
  for (RxFlag flag : {RxFlag::Parity, RxFlag::Frame, RxFlag::Break}) {
    SCOPED_TRACE(static_cast<int>(flag));
    EXPECT_TRUE(testing::LineDisciplineDelivers(flags.c_iflag, 0x55, flag).empty());
    // Parity checking without IGNPAR and IGNBRK would read it as 00: by its
    // length byte a complete reply, which would end the wait before the
    // terminal's real answer is in.
    const auto without = testing::LineDisciplineDelivers(INPCK, 0x55, flag);
    EXPECT_EQ(without, std::vector<std::uint8_t>{0x00});
    EXPECT_TRUE(ReplyComplete(without.size(), without));

    DriverRig rig(testing::UsbAdapterWithoutLsr());
    ASSERT_TRUE(rig.Open());
    rig.Send(2);
    const std::int64_t sent = *rig.driver.LastStopBit();
    // The glitch while the reply is awaited, the refusal more than a read's
    // 4 ms gap later.
    rig.driver.Arrive(sent + 6 * kMs, {0x55}, flag);
    rig.driver.Arrive(sent + 20 * kMs, Bytes("02 07 05"));
    EXPECT_EQ(rig.Receive(), 7);
    EXPECT_EQ(rig.trace, "3 Byte: 02 07 05 ");
  }
}

TEST(SerialDrivers, HangUpMidExchangeClosesReportsOnceAndTheSamePathReopens) {
  ModelClock clock;
  SerialDriverModel driver(testing::UsbAdapterWithoutLsr(), clock);
  PosixSerialSystem serial(driver, clock);
  engine::Line line(serial, clock, "/dev/ttyMODEL0", testing::WindowOptions());
  testing::Captions host;
  host.Attach(line);
  ASSERT_FALSE(line.Open());
  // The frame is out and the turnaround over within 10 ms; the wait is under way.
  driver.HangUpAt(clock.Now() + 50 * kMs);
  const std::uint32_t start = clock.TickCount();
  EXPECT_EQ(line.Exchange(commands::ClearScreen()).result.outcome(), kwelo::Outcome::DeviceGone);
  EXPECT_FALSE(driver.IsOpen()) << "closed at once";
  EXPECT_EQ(host.devices_gone, (std::vector<std::string>{"/dev/ttyMODEL0"}));
  EXPECT_GE(clock.TickCount() - start, 300u) << "the wait keeps its time limit";
  EXPECT_LT(clock.TickCount() - start, 320u);

  // Unplugged: the attempt before the next exchange fails without a word.
  EXPECT_EQ(line.Exchange(commands::ClearScreen()).result, kwelo::Result::NoReply());
  EXPECT_EQ(driver.Opens(), 1);
  EXPECT_EQ(host.devices_gone.size(), 1u);

  // Plugged in again: the next exchange opens the same path and works.
  driver.Replug();
  driver.AnswerEachFrame(Bytes("02 00 02"), std::chrono::milliseconds(5));
  EXPECT_TRUE(line.Exchange(commands::ClearScreen()).result.ok());
  EXPECT_TRUE(driver.IsOpen());
  EXPECT_EQ(driver.Opens(), 2);
  EXPECT_EQ(host.devices_gone.size(), 1u);
}

// Unplugged while "sent" is awaited: the wait ends at the next look at the
// driver, long before the write time-out (290 ms here), and the device is
// reported gone.
TEST(SerialDrivers, AHangUpWhileSentIsAwaitedEndsTheWaitAtOnce) {
  for (DriverTraits (*driver)() :
       {testing::Uart16550, testing::FtdiAdapter, testing::UsbAdapterWithoutLsr, testing::StalledCdcAcm}) {
    DriverRig rig(driver());
    SCOPED_TRACE(driver().name);
    ASSERT_TRUE(rig.Open());
    rig.driver.HangUpAt(rig.clock.Now() + kMs / 2);
    const std::int64_t before = rig.clock.Now();
    EXPECT_EQ(rig.Send(18).kind, SendOutcome::Kind::HungUp);
    const std::int64_t line_time = 19 * 11'000'000'000LL / 9600, turnaround = 20'000 * kMs / 873;
    EXPECT_LT(rig.clock.Now() - before, line_time + turnaround + 2 * kMs);
    EXPECT_FALSE(rig.transport.IsOpen()) << "let go at once";
  }
}

TEST(SerialDrivers, ADriverThatDropsParityFailsTheOpenButAPseudoTerminalDoesNot) {
  DriverRig no_parity(testing::AdapterWithoutParity());
  const OpenOutcome refused = no_parity.transport.Open("/dev/ttyMODEL0");
  EXPECT_FALSE(refused.opened);
  EXPECT_TRUE(refused.settings_refused);
  EXPECT_EQ(refused.message,
            "cannot open /dev/ttyMODEL0: the device does not take 9600 baud 8E1 raw (refused: even parity)");
  EXPECT_FALSE(no_parity.driver.IsOpen()) << "released again";

  // A pty drops parity too, but it has none to offer: that is no refusal,
  // also when it is opened again and tcsetattr says EINVAL for it.
  DriverRig pty(testing::PseudoTerminalSlave());
  for (int open = 0; open < 2; ++open) {
    const OpenOutcome opened = pty.transport.Open("/dev/ttyMODEL0");
    EXPECT_TRUE(opened.opened) << open << ": " << opened.message;
    EXPECT_FALSE(pty.driver.Settings().c_cflag & PARENB);
  }
  const OpenOutcome again = no_parity.transport.Open("/dev/ttyMODEL0");
  EXPECT_FALSE(again.opened) << "the same when opened again";
  EXPECT_NE(again.message.find("(refused: even parity)"), std::string::npos);
}

}  // namespace
}  // namespace vuvi::link
