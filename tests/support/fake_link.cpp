/*
 * Plays a serial device from a script and notes what is done to it, in order, in one journal.
 * Opening yields a port loaded with scripted reads, and these move the fake tick counter, so time
 * limits pass without real waiting. The caption handlers add their entries to the same journal,
 * which lets a test check port calls and window updates against each other by order.
 */
#include "tests/support/fake_link.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "kwelo/trace.h"
#include "link/frame.h"

namespace vuvi::testing {

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (auto b : bytes) {
    if (!text.empty()) text += ' ';
    text += link::ByteToHex(b);
  }
  return text;
}

// Works on its own copy, so the caller's vector keeps its length; the check byte covers the body
// as it was before the append.
std::string FrameHex(std::vector<std::uint8_t> body) {
  body.push_back(link::CheckByte(body, body.size()));
  return Hex(body);
}

// Reverses Hex by splitting at white space; a token that is not hexadecimal makes std::stoul
// throw.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  std::istringstream in(hex);
  std::string pair;
  while (in >> pair) out.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
  return out;
}

bool RecordingPort::SetRts(bool raised) {
  if (hung_up_) return false;
  // Takes the counter field, not Counter(), so that journalling does not itself move the clock on.
  journal_.push_back(raised ? "SETRTS" : "CLRRTS at " + std::to_string(clock_.counter));
  return true;
}

bool RecordingPort::Discard(link::Queue queue) {
  if (hung_up_) return false;
  journal_.push_back(queue == link::Queue::Output ? "purge tx" : "purge rx");
  return true;
}

link::WriteResult RecordingPort::Write(std::span<const std::uint8_t> bytes) {
  // Journalled before the outcome is decided, so a failed or partial write still shows all the
  // bytes offered: with take = 2, three bytes are listed but taken is 2.
  journal_.push_back("write " + Hex(bytes));
  if (hang_up_at_write) hung_up_ = true;
  if (hung_up_) return {0, 5};
  link::WriteResult result;
  result.taken = std::min(bytes.size(), take.value_or(bytes.size()));
  if (result.taken < bytes.size()) result.error = write_error;
  return result;
}

std::optional<std::int64_t> RecordingPort::WaitSent() {
  journal_.push_back("wait txempty");
  if (never_sent || hung_up_) return std::nullopt;
  return clock_.Counter();
}

std::size_t RecordingPort::Read(std::span<std::uint8_t> into) {
  // A reply loop that never sees its time limit would otherwise read forever.
  if (++reads_done > kReadLimit) throw std::runtime_error("reply loop does not end");
  // The count is already raised, so the first read is 1 and the default 0 never matches. A hung-up
  // read uses up no script and no time.
  if (reads_done == hang_up_at_read) hung_up_ = true;
  if (hung_up_) {
    journal_.push_back("read " + std::to_string(into.size()) + " -> hung up");
    return 0;
  }
  ScriptedRead read{{}, empty_read_ms};
  if (!reads.empty()) {
    read = reads.front();
    reads.pop_front();
  }
  // The scripted entry is already removed, so bytes beyond the buffer are dropped: five scripted
  // bytes read into room for three return 3.
  const std::size_t n = std::min(read.bytes.size(), into.size());
  std::copy_n(read.bytes.begin(), n, into.begin());
  clock_.ticks += read.takes_ms;
  journal_.push_back("read " + std::to_string(into.size()) + " -> " + std::to_string(n));
  return n;
}

link::OpenResult RecordingSerial::Open(const std::string& device_path, const link::LineSettings& line,
                                       const link::PortTimeouts& timeouts) {
  journal_.push_back("open " + device_path);
  link::OpenResult result;
  if (fail_open) {
    result.error = 2;
    result.message = "cannot open " + device_path + ": No such file or directory";
    return result;
  }
  if (!refuse_line.empty()) {
    result.error = 22;
    result.settings_refused = true;
    result.message =
        "cannot open " + device_path + ": the device does not take 9600 baud 8E1 raw (refused: " + refuse_line + ")";
    return result;
  }
  auto port = std::make_unique<RecordingPort>(journal_, clock_);
  port->line = line;
  port->timeouts = timeouts;
  port->reads.assign(initial_reads.begin(), initial_reads.end());
  // Non-owning: valid only while the opener keeps the port alive.
  last_port = port.get();
  result.port = std::move(port);
  return result;
}

kwelo::OpenOptions WindowOptions() {
  kwelo::OpenOptions options;
  options.without_device = true;
  options.turnaround = kwelo::Turnaround::Spin;
  options.realtime_priority = true;
  return options;
}

void Captions::Attach(engine::Line& line) {
  const auto note = [this](std::string entry) {
    if (journal_) journal_->push_back(std::move(entry));
  };
  line.SetEvents([this, note](const kwelo::Event& event) {
    events.push_back(event);
    // Spans do not own their bytes, so the stored copy drops them; the captions below use the
    // original event.
    events.back().frame = {};
    events.back().reply = {};
    switch (event.kind) {
      case kwelo::Event::Kind::Sending:
        send_caption = kwelo::ByteTrace(event.frame);
        receive_caption = "Warte auf Antwort";
        note("show send " + send_caption);
        note("show waiting");
        break;
      case kwelo::Event::Kind::Replied:
        receive_caption = kwelo::ByteTrace(event.reply);
        note("show receive " + receive_caption);
        break;
      case kwelo::Event::Kind::DeviceGone:
        devices_gone.push_back(event.device);
        note("device gone " + event.device);
        break;
      default: break;
    }
  });
  // The handlers hold this object's address, so it must stay in place while the line can call
  // them.
  line.SetIdleHook([this, note] {
    ++pumps;
    note("pump");
    if (on_pump) on_pump();
  });
}

// The base only stores the journal's address, as that member is constructed after it.
LineRig::LineRig(const std::string& path, kwelo::OpenOptions options)
    : Captions(&journal), line(serial, clock, path, options) {
  Attach(line);
}

std::vector<std::string> LineRig::Writes() const {
  std::vector<std::string> writes;
  for (const auto& line : journal)
    if (line.rfind("write ", 0) == 0) writes.push_back(line.substr(6));
  return writes;
}

}  // namespace vuvi::testing
