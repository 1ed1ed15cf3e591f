/*
 * Measures how long the transport waits for a reply that never comes and how long after a frame
 * RTS is released, and turns both into judged figures. The waits are timed around calls to the
 * transport, on a silent pseudo-terminal and then on a path with no device. The turnarounds are
 * read from a driver model instead, so the time the caller takes to resume does not count. Each
 * measuring helper returns milliseconds, which a figure helper divides by the expected value; an
 * unexpected outcome goes to Fail.
 */
#include "bench/link_waits.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/line_floor.h"
#include "bench/samples.h"
#include "bench/setup.h"
#include "commands/requests.h"
#include "link/posix_serial.h"
#include "link/transport.h"
#include "tests/support/pty_peer.h"
#include "tests/support/serial_driver_model.h"

namespace vuvi::bench {

namespace {

// Five runs with a port and five without take at least about 3.6 s (5 × 420 ms + 5 × 300 ms).
constexpr int kNoReplyRuns = 5;
constexpr int kTurnaroundFrames = 50;

struct NoReply {
  double wait_ms;      // ReceiveReply alone
  double exchange_ms;  // with SendFrame
};

// Medians of unanswered CLS exchanges on whatever the transport opened.
// Without a port the time limit still passes, as the window waits it out.
NoReply NoReplyExchanges(link::Transport& transport) {
  std::vector<double> waits, exchanges;
  const commands::Request cls = commands::ClearScreen();
  link::ReplyWait wait;
  wait.expected = cls.expected;
  wait.wait_out_without_port = true;
  for (int i = 0; i < kNoReplyRuns; ++i) {
    std::array<link::Byte, commands::kReplyCapacity> reply{};
    const auto start = Steady::now();
    transport.SendFrame(cls.Frame());
    // Taken after SendFrame, so that the wait leaves out the time spent sending, which only the
    // exchange figure includes.
    const auto sent = Steady::now();
    const link::ReplyOutcome got = transport.ReceiveReply(cls.Frame(), reply, wait);
    waits.push_back(MsSince(sent));
    exchanges.push_back(MsSince(start));
    // An answered exchange says nothing about the time limit, so any outcome but NoReply ends the
    // measurement.
    if (link::JudgeReply(std::span<const link::Byte>(reply.data(), got.count), cls.Frame()).outcome() !=
        kwelo::Outcome::NoReply) {
      Fail("an unanswered exchange got a reply");
    }
  }
  return {Median(waits), Median(exchanges)};
}

// Judges the wait alone; the exchange time is only shown. For 420 ms expected, the 3 % tolerance
// accepts about 407.4 to 432.6 ms.
Figure WaitFigure(const char* name, const NoReply& measured, double expected_ms) {
  const double ratio = measured.wait_ms / expected_ms;
  return {.name = name,
          .ratio = Fixed(ratio, 4),
          .measured = Fixed(measured.wait_ms, 1) + " ms wait median of " + std::to_string(kNoReplyRuns) +
                      " (exchange " + Fixed(measured.exchange_ms, 1) + " ms)",
          .reference = Fixed(expected_ms, 0) + " ms",
          .goal = "1 ± 0.03",
          .met = std::abs(ratio - 1.0) <= 0.03};
}

struct Turnarounds {
  double median_ms;
  double worst_error_ms;
};

// Frames of n + 1 bytes on a 16550 driver model that keeps the real
// clock: how long after the modelled last stop bit RTS was released.
Turnarounds TimeTurnarounds(std::size_t n) {
  link::SystemClock clock;
  // The model, the serial system and the transport are all given the same clock.
  testing::SerialDriverModel driver(testing::Uart16550(), clock);
  link::PosixSerialSystem serial(driver, clock);
  link::Transport transport(serial, clock);
  if (const link::OpenOutcome opened = transport.Open("/dev/ttyMODEL0"); !opened.opened) Fail(opened.message);
  // A graphics frame: length byte, letter, n - 2 bytes, check byte.
  const std::vector<link::Byte> data(n - 2, 0x81);
  // n must be at least 2, or the unsigned n - 2 above wraps around. n = 2 gives a frame without
  // graphics data, n = 18 one with 16 data bytes.
  const commands::Request frame = commands::WriteGraphics(data);
  const double target = TurnaroundMs(n);
  std::vector<double> delays, errors;
  for (int i = 0; i < kTurnaroundFrames; ++i) {
    if (transport.SendFrame(frame.Frame()).kind != link::SendOutcome::Kind::Sent)
      Fail("the driver model took no frame");
    // Read before the next frame is sent, and only after a Sent outcome, since both values are
    // dereferenced. The division by 1e6 turns nanoseconds into milliseconds.
    const double delay = static_cast<double>(*driver.RtsReleasedAt() - *driver.LastStopBit()) / 1e6;
    delays.push_back(delay);
    // Absolute, so a release that comes too early counts as much as one that comes too late.
    errors.push_back(std::abs(delay - target));
  }
  return {Median(delays), Worst(errors)};
}

// The verdict rests on the worst error, not on the ratio: a median ratio of 1.0000 still misses
// the goal if a single frame is off by 0.6 ms. With judged false, the goal stays empty and met
// unset.
Figure TurnaroundFigure(const std::string& name, std::size_t n, const Turnarounds& t, bool judged) {
  const double target = TurnaroundMs(n);
  return {.name = name,
          .ratio = Fixed(t.median_ms / target, 4),
          .measured = Fixed(t.median_ms, 3) + " ms median, worst error " + Fixed(t.worst_error_ms, 3) + " ms of " +
                      std::to_string(kTurnaroundFrames),
          .reference = Fixed(target, 3) + " ms",
          .goal = judged ? "error ≤ 0.5 ms worst" : "",
          .met = judged ? std::optional<bool>(t.worst_error_ms <= 0.5) : std::nullopt};
}

}  // namespace

std::vector<Figure> MeasureNoReplyWaits() {
  link::PosixSerialSystem serial;
  link::SystemClock clock;

  // Declared before the transport that opens its path, so it is destroyed after it.
  testing::PtyPeer silent;  // never answers
  link::Transport open_port(serial, clock);
  if (const link::OpenOutcome opened = open_port.Open(silent.path()); !opened.opened) Fail(opened.message);
  const NoReply with_port = NoReplyExchanges(open_port);

  link::Transport no_port(serial, clock);
  // The outcome is ignored because this open is meant to fail and leave the transport without a
  // port.
  no_port.Open("/dev/nonexistent-vuvi-port");
  const NoReply without_port = NoReplyExchanges(no_port);

  std::printf("no-reply wait: port open %.1f ms, no port %.1f ms (medians of %d)\n", with_port.wait_ms,
              without_port.wait_ms, kNoReplyRuns);
  // Two empty reads of 210 ms before the limit is seen; without a port the limit itself.
  return {WaitFigure("no-reply wait, port open / 420 ms", with_port, 420.0),
          WaitFigure("no-reply wait, no port / 300 ms", without_port, 300.0)};
}

std::vector<Figure> MeasureTurnaround() {
  std::vector<Figure> figures;
  // The targets are 4 / 873 s, about 4.58 ms, and 20 / 873 s, about 22.91 ms. n = 18 is the
  // 19-byte frame that makes up 31 of a picture's 32.
  for (std::size_t n : {2u, 18u}) {
    const Turnarounds t = TimeTurnarounds(n);
    std::printf("turnaround n = %zu: median %.4f ms, worst error %.4f ms of %d (target %.4f ms)\n", n, t.median_ms,
                t.worst_error_ms, kTurnaroundFrames, TurnaroundMs(n));
    figures.push_back(
        TurnaroundFigure("turnaround, " + std::to_string(n + 1) + "-byte frame / (n + 2)/873 s", n, t, true));
  }
  return figures;
}

}  // namespace vuvi::bench
