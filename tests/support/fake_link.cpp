/*
 * Stands in for the serial port, the serial system and the window, so that an exchange can run
 * without hardware or real time. Calls are written to a journal that port, system and host can
 * share, which lets a test check their order across all three. Replies come from a queue of
 * scripted reads, and each read moves the fake tick counter on, so time-outs pass at once.
 */
#include "tests/support/fake_link.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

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

std::string FrameHex(std::vector<std::uint8_t> body) {
  body.push_back(link::CheckByte(body, body.size()));
  return Hex(body);
}

// Expects bytes separated by white space; std::stoul throws on a piece that does not start as a
// number.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  std::istringstream in(hex);
  std::string pair;
  while (in >> pair) out.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
  return out;
}

// Relies on the "write " prefix that RecordingPort::Write puts in the journal; the two must change
// together.
std::vector<std::string> FakeLinkRig::Writes() const {
  std::vector<std::string> writes;
  for (const auto& line : journal)
    if (line.rfind("write ", 0) == 0) writes.push_back(line.substr(6));
  return writes;
}

bool RecordingPort::SetupQueues(std::size_t in, std::size_t out) {
  journal_.push_back("queues " + std::to_string(in) + " " + std::to_string(out));
  return setup_queues_result;
}

bool RecordingPort::SetTimeouts(const link::CommTimeouts& t) {
  timeouts = t;
  journal_.push_back("timeouts");
  return true;
}

// The settings are kept and journalled even when the script refuses them.
bool RecordingPort::SetLineSettings(const link::LineSettings& s, std::string& refused) {
  line = s;
  journal_.push_back("line");
  refused = refuse_line;
  return refused.empty();
}

bool RecordingPort::SetTxEmptyEventMask() {
  journal_.push_back("mask txempty");
  return true;
}

bool RecordingPort::Escape(link::ModemLine function) {
  if (hung_up_) return false;
  switch (function) {
    case link::ModemLine::ClearDtr: journal_.push_back("CLRDTR"); break;
    case link::ModemLine::SetRts: journal_.push_back("SETRTS"); break;
    // Takes the counter field directly, because calling Counter() would move the clock by a step
    // just for being recorded.
    case link::ModemLine::ClearRts: journal_.push_back("CLRRTS at " + std::to_string(clock_.counter)); break;
  }
  return true;
}

bool RecordingPort::Purge(link::Queue queue) {
  journal_.push_back(queue == link::Queue::Output ? "purge tx" : "purge rx");
  return true;
}

std::size_t RecordingPort::Write(std::span<const std::uint8_t> bytes) {
  journal_.push_back("write " + Hex(bytes));
  return bytes.size();
}

std::optional<std::int64_t> RecordingPort::WaitTxEmpty() {
  journal_.push_back("wait txempty");
  if (never_sent) return std::nullopt;
  return clock_.Counter();
}

std::size_t RecordingPort::Read(std::span<std::uint8_t> into) {
  // A reply loop that never sees its time limit would otherwise read forever.
  if (++reads_done > kReadLimit) throw std::runtime_error("reply loop does not end");
  // The count is already at least 1 here, so the default of 0 never hangs up. Once set, the state
  // stays: later reads return nothing and Escape fails.
  if (reads_done == hang_up_at_read) hung_up_ = true;
  if (hung_up_) {
    journal_.push_back("read " + std::to_string(into.size()) + " -> hung up");
    return 0;
  }
  // Stands for silence on the line: no bytes, but the time of a full wait.
  ScriptedRead read{{}, empty_read_ms};
  if (!reads.empty()) {
    read = reads.front();
    reads.pop_front();
  }
  // Bytes that do not fit are lost, not kept for the next read, so a scripted read should be no
  // longer than the caller's request.
  const std::size_t n = std::min(read.bytes.size(), into.size());
  std::copy_n(read.bytes.begin(), n, into.begin());
  clock_.ticks += read.takes_ms;
  journal_.push_back("read " + std::to_string(into.size()) + " -> " + std::to_string(n));
  return n;
}

link::OpenResult RecordingSerial::Open(const std::string& device_path) {
  journal_.push_back("open " + device_path);
  link::OpenResult result;
  if (fail_open) {
    result.error = 2;
    result.message = "cannot open " + device_path + ": No such file or directory";
    return result;
  }
  auto port = std::make_unique<RecordingPort>(journal_, clock_);
  // The script is copied into the port here, so changes to these fields after opening reach only
  // the next port.
  port->setup_queues_result = !fail_setup_queues;
  port->refuse_line = refuse_line;
  port->reads.assign(initial_reads.begin(), initial_reads.end());
  // Must be taken before the move below empties `port`; it is valid only as long as the link keeps
  // the port.
  last_port = port.get();
  result.port = std::move(port);
  return result;
}

void RecordingHost::ShowSendTrace(const std::string& trace) {
  send_caption = trace;
  if (journal_) journal_->push_back("show send " + trace);
}

void RecordingHost::ShowWaiting() {
  receive_caption = link::kWaitingText;
  if (journal_) journal_->push_back("show waiting");
}

void RecordingHost::ShowReceiveTrace(const std::string& trace) {
  receive_caption = trace;
  if (journal_) journal_->push_back("show receive " + trace);
}

void RecordingHost::ProcessMessages() {
  ++pumps;
  if (journal_) journal_->push_back("pump");
  // Runs after the journal entry, so whatever the callback records comes after its "pump".
  if (on_pump) on_pump();
}

void RecordingHost::WaitForMessages(std::uint32_t max_ms) {
  ++waits;
  if (journal_) journal_->push_back("wait " + std::to_string(max_ms) + " ms");
  if (on_wait) {
    on_wait(max_ms);
  } else {
    LinkHost::WaitForMessages(max_ms);
  }
}

void RecordingHost::ShowDeviceGone(const std::string& device_path) {
  devices_gone.push_back(device_path);
  if (journal_) journal_->push_back("device gone " + device_path);
}

}  // namespace vuvi::testing
