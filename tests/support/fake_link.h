// Fakes for driving the link without hardware: a clock moved by hand, a
// serial port that records every call into one shared journal, and a host
// that records what the window would show.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
  std::deque<ScriptedRead> reads;     // consumed front first
  std::uint32_t empty_read_ms = 210;  // what a read with nothing scripted takes
  int reads_done = 0;
  static constexpr int kReadLimit = 10'000;
  link::CommTimeouts timeouts{};
  link::LineSettings line{};

  bool SetupQueues(std::size_t in, std::size_t out) override;
  bool SetTimeouts(const link::CommTimeouts& t) override;
  bool SetLineSettings(const link::LineSettings& s) override;
  bool SetTxEmptyEventMask() override;
  bool Escape(link::ModemLine function) override;
  bool Purge(link::Queue queue) override;
  std::size_t Write(std::span<const std::uint8_t> bytes) override;
  bool WaitTxEmpty() override;
  std::size_t Read(std::span<std::uint8_t> into) override;

 private:
  Journal& journal_;
  FakeClock& clock_;
};

class RecordingSerial final : public link::SerialSystem {
 public:
  RecordingSerial(Journal& journal, FakeClock& clock) : journal_(journal), clock_(clock) {}

  bool fail_open = false;
  bool fail_setup_queues = false;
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

  void ShowSendTrace(const std::string& trace) override;
  void ShowWaiting() override;
  void ShowReceiveTrace(const std::string& trace) override;
  void ProcessMessages() override;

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

  // The frames written to the port, as "02 43 41".
  std::vector<std::string> Writes() const;
};

std::string Hex(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> Bytes(const std::string& hex);  // "02 43 41"

}  // namespace vuvi::testing
