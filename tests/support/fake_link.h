// Fakes for driving the transport and the engine's line without hardware:
// a clock moved by hand, a serial port that records every call into one
// shared journal, and a line whose events are journalled as the window
// would show them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/line.h"
#include "link/clock.h"
#include "link/serial_port.h"
#include "link/transport.h"

namespace vuvi::testing {

using Journal = std::vector<std::string>;

// Every counter read moves the high-resolution counter on by counter_step,
// so a spin on it ends; the tick counter moves only when told, or by a sleep.
class FakeClock final : public link::Clock {
 public:
  std::int64_t frequency = 1'000'000;
  std::int64_t counter = 0;
  std::int64_t counter_step = 1;
  std::uint32_t ticks = 0;
  int counter_reads = 0;

  std::int64_t CounterFrequency() override { return frequency; }
  std::int64_t Counter() override {
    ++counter_reads;
    counter += counter_step;
    return counter;
  }
  std::uint32_t TickCount() override { return ticks; }
  // Moves both counters on by the duration, at once.
  void SleepFor(std::chrono::nanoseconds duration) override {
    if (duration.count() <= 0) return;
    counter += duration.count() * frequency / 1'000'000'000;
    slept += duration;
    const std::int64_t ns = duration.count() + tick_remainder_;
    ticks += static_cast<std::uint32_t>(ns / 1'000'000);
    tick_remainder_ = ns % 1'000'000;
  }
  std::chrono::nanoseconds slept{0};

 private:
  std::int64_t tick_remainder_ = 0;
};

// One scripted read: the bytes it returns and how long it "takes".
struct ScriptedRead {
  std::vector<std::uint8_t> bytes;
  std::uint32_t takes_ms = 0;
};

class RecordingPort final : public link::SerialPort {
 public:
  RecordingPort(Journal& journal, FakeClock& clock) : journal_(journal), clock_(clock) {}

  bool never_sent = false;            // WaitSent gives up (the write time-out passed)
  std::optional<std::size_t> take;    // Write takes only this many bytes
  int write_error = 0;                // ... and says why
  int hang_up_at_read = 0;            // the read with this number (from 1) finds the device gone
  bool hang_up_at_write = false;      // the write finds it gone
  std::deque<ScriptedRead> reads;     // consumed front first
  std::uint32_t empty_read_ms = 210;  // what a read with nothing scripted takes
  int reads_done = 0;
  static constexpr int kReadLimit = 10'000;
  link::PortTimeouts timeouts{};
  link::LineSettings line{};
  // Whether CheckHangUp finds the device gone, between exchanges.
  bool hung_up_between = false;

  bool SetRts(bool raised) override;
  bool Discard(link::Queue queue) override;
  link::WriteResult Write(std::span<const std::uint8_t> bytes) override;
  std::optional<std::int64_t> WaitSent() override;
  std::size_t Read(std::span<std::uint8_t> into) override;
  bool HungUp() const override { return hung_up_; }
  bool CheckHangUp() override {
    if (hung_up_between) hung_up_ = true;
    return hung_up_;
  }

 private:
  Journal& journal_;
  FakeClock& clock_;
  bool hung_up_ = false;
};

class RecordingSerial final : public link::SerialSystem {
 public:
  RecordingSerial(Journal& journal, FakeClock& clock) : journal_(journal), clock_(clock) {}

  bool fail_open = false;
  std::string refuse_line;  // what the device leaves out of the line settings, if anything
  std::vector<ScriptedRead> initial_reads;
  RecordingPort* last_port = nullptr;  // owned by whoever opened it

  link::OpenResult Open(const std::string& device_path, const link::LineSettings& line = {},
                        const link::PortTimeouts& timeouts = {}) override;

 private:
  Journal& journal_;
  FakeClock& clock_;
};

// What a window would show of a line's events, journalled: "show send 3
// Byte: 02 43 41 ", "show waiting", "show receive 0 Byte: ", "device gone
// ...", and "pump" for the idle hook before each read.
struct Captions {
  explicit Captions(Journal* journal = nullptr) : journal_(journal) {}
  void Attach(engine::Line& line);

  std::string send_caption;
  std::string receive_caption;
  int pumps = 0;
  std::function<void()> on_pump;  // runs before each read of the reply wait
  std::vector<std::string> devices_gone;
  std::vector<kwelo::Event> events;  // without their spans

 private:
  Journal* journal_;
};

// As the window opens its line: on without the device, the turnaround spun.
kwelo::OpenOptions WindowOptions();

// A line over the recording fakes, everything journalled in one place.
struct LineRig : Captions {
  explicit LineRig(const std::string& path = "/dev/ttyS1", kwelo::OpenOptions options = WindowOptions());

  Journal journal;
  FakeClock clock;
  RecordingSerial serial{journal, clock};
  engine::Line line;

  RecordingPort& Port() { return *serial.last_port; }
  // The frames written to the port, as "02 43 41".
  std::vector<std::string> Writes() const;
};

std::string Hex(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> Bytes(const std::string& hex);  // "02 43 41"
// The frame's bytes with its check byte added, as hex.
std::string FrameHex(std::vector<std::uint8_t> body);

}  // namespace vuvi::testing
