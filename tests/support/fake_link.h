// Fakes for driving the link without hardware: a clock moved by hand, a
// serial port that records every call into one shared journal, and a host
// that records what the window would show.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/clock.h"
#include "link/exchange.h"
#include "link/serial_port.h"

namespace vuvi::testing {

using Journal = std::vector<std::string>;

// Every counter read moves the high-resolution counter on by counter_step,
// so a spin on it ends; the tick counter moves only when told.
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
  // Moves the counter on by the duration, at once.
  void SleepFor(std::chrono::nanoseconds duration) override {
    counter += duration.count() * frequency / 1'000'000'000;
    slept += duration;
  }
  std::chrono::nanoseconds slept{0};
};

// One scripted read: the bytes it returns and how long it "takes".
struct ScriptedRead {
  std::vector<std::uint8_t> bytes;
  std::uint32_t takes_ms = 0;
};

class RecordingPort final : public link::SerialPort {
 public:
  RecordingPort(Journal& journal, FakeClock& clock) : journal_(journal), clock_(clock) {}

  bool setup_queues_result = true;
  std::string refuse_line;            // what SetLineSettings reports refused, if anything
  bool never_sent = false;            // WaitTxEmpty gives up (the write time-out passed)
  int hang_up_at_read = 0;            // the read with this number (from 1) finds the device gone
  std::deque<ScriptedRead> reads;     // consumed front first
  std::uint32_t empty_read_ms = 210;  // what a read with nothing scripted takes
  int reads_done = 0;
  static constexpr int kReadLimit = 10'000;
  link::CommTimeouts timeouts{};
  link::LineSettings line{};

  bool SetupQueues(std::size_t in, std::size_t out) override;
  bool SetTimeouts(const link::CommTimeouts& t) override;
  bool SetLineSettings(const link::LineSettings& s, std::string& refused) override;
  bool SetTxEmptyEventMask() override;
  bool Escape(link::ModemLine function) override;
  bool Purge(link::Queue queue) override;
  std::size_t Write(std::span<const std::uint8_t> bytes) override;
  std::optional<std::int64_t> WaitTxEmpty() override;
  std::size_t Read(std::span<std::uint8_t> into) override;
  bool HungUp() const override { return hung_up_; }

 private:
  Journal& journal_;
  FakeClock& clock_;
  bool hung_up_ = false;
};

class RecordingSerial final : public link::SerialSystem {
 public:
  RecordingSerial(Journal& journal, FakeClock& clock) : journal_(journal), clock_(clock) {}

  bool fail_open = false;
  bool fail_setup_queues = false;
  std::string refuse_line;
  std::vector<ScriptedRead> initial_reads;
  RecordingPort* last_port = nullptr;  // owned by the link

  link::OpenResult Open(const std::string& device_path) override;

 private:
  Journal& journal_;
  FakeClock& clock_;
};

class RecordingHost final : public link::LinkHost {
 public:
  explicit RecordingHost(Journal* journal = nullptr) : journal_(journal) {}

  std::string send_caption;
  std::string receive_caption;
  int pumps = 0;
  std::function<void()> on_pump;  // runs inside the reply wait
  int waits = 0;
  // Runs inside a wait for messages, and lets its time pass on a fake
  // clock; without it the wait is real (the base class's).
  std::function<void(std::uint32_t max_ms)> on_wait;
  std::vector<std::string> devices_gone;

  void ShowSendTrace(const std::string& trace) override;
  void ShowWaiting() override;
  void ShowReceiveTrace(const std::string& trace) override;
  void ProcessMessages() override;
  void WaitForMessages(std::uint32_t max_ms) override;
  void ShowDeviceGone(const std::string& device_path) override;

 private:
  Journal* journal_;
};

// A link over the recording fakes, everything journalled in one place.
struct FakeLinkRig {
  Journal journal;
  FakeClock clock;
  RecordingSerial serial{journal, clock};
  RecordingHost host{&journal};
  link::Link link{serial, clock, host};

  FakeLinkRig() {
    host.on_wait = [this](std::uint32_t max_ms) { clock.ticks += max_ms; };
    // Port 2 is /dev/ttyS1, as the window names it.
    link.SetPortNamer([](std::int16_t port_number) { return "/dev/ttyS" + std::to_string(port_number - 1); });
  }

  // The frames written to the port, as "02 43 41".
  std::vector<std::string> Writes() const;
};

std::string Hex(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> Bytes(const std::string& hex);  // "02 43 41"
// The frame's bytes with its check byte added, as hex.
std::string FrameHex(std::vector<std::uint8_t> body);

}  // namespace vuvi::testing
