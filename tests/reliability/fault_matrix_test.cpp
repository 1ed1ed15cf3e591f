// Every fault the simulated terminal can put on the line, against every
// command and the picture upload, over a real pseudo-terminal: each
// exchange's result code and traces are what the exchange defines, the
// terminal receives nothing but whole frames, and the exchange after the
// fault is clean. After a hang-up the device is gone, and a terminal that
// comes back under the same name is used again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/picture.h"
#include "commands/requests.h"
#include "engine/line.h"
#include "link/posix_serial.h"
#include "sim/simulated_terminal.h"
#include "tests/reliability/fault_outcome.h"
#include "tests/support/fake_link.h"

namespace vuvi::testing {
namespace {

using link::Byte;
using Frame = std::vector<Byte>;

constexpr const char* kFaults[] = {"noreply", "badcheck", "status=07", "split=3@10ms",
                                   "late",    "extra=FF", "garbage",   "hangup"};
const Frame kAccepted{0x02, 0x00, 0x02};

// The failed exchanges of an operation and the result code of the first of them.
struct Failures {
  int failed = 0;
  int first_failure = 0;
};

struct Operation {
  const char* name;
  std::vector<Frame> requests;  // as they go on the line, one per exchange
  std::vector<Frame> replies;   // the terminal's answers without a fault
  std::size_t fault_at = 0;     // the exchange the fault strikes
  std::function<Failures(engine::Line&)> run;
};

commands::DisplayImage TestImage() {
  commands::DisplayImage image{};
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<Byte>(i * 7 + 1);
  return image;
}

// Two keys are pressed before each operation, so a key reply has a payload.
const Frame kKeyReply = WithCheck({0x07, 0x00, '1', '2', 0x00, 0x00, 0x00});

// One command's exchange, told as an upload of one chunk would be.
Failures Single(engine::Line&, const kwelo::Result& result) {
  if (result.ok()) return {};
  return {1, result.code()};
}

std::vector<Operation> Operations() {
  std::vector<Operation> ops = {
      {"reset", {WithCheck({0x02, 'R'})}, {kAccepted}, 0, [](auto& c) { return Single(c, c.CmdReset()); }},
      {"clear screen", {WithCheck({0x02, 'C'})}, {kAccepted}, 0, [](auto& c) { return Single(c, c.CmdClearScreen()); }},
      {"display mode",
       {WithCheck({0x03, 'M', 0x01})},
       {kAccepted},
       0,
       [](auto& c) { return Single(c, c.CmdSetDisplayMode(1)); }},
      {"cursor mode",
       {WithCheck({0x03, 'K', 0x80})},
       {kAccepted},
       0,
       [](auto& c) { return Single(c, c.CmdSetCursorMode(0x80)); }},
      {"text cursor",
       {WithCheck({0x04, 'S', 12, 3})},
       {kAccepted},
       0,
       [](auto& c) { return Single(c, c.CmdSetTextCursor(12, 3)); }},
      {"graphics cursor",
       {WithCheck({0x04, 's', 83, 5})},
       {kAccepted},
       0,
       [](auto& c) { return Single(c, c.CmdSetGraphicCursor(83, 5)); }},
      {"print string",
       {WithCheck({0x07, 'P', 'H', 'a', 'l', 'l', 'o'})},
       {kAccepted},
       0,
       [](auto& c) { return Single(c, c.CmdPrintString("Hallo")); }},
      {"write graphics",
       {WithCheck({0x06, 'H', 0xDE, 0xAD, 0xBE, 0xEF})},
       {kAccepted},
       0,
       [](auto& c) {
         const std::array<Byte, 4> data{0xDE, 0xAD, 0xBE, 0xEF};
         return Single(c, c.CmdWriteGraphics(data));
       }},
      {"read keys", {WithCheck({0x02, 'T'})}, {kKeyReply}, 0, [](auto& c) {
         // Keys come from an accepted reply's payload only; else they stay.
         std::array<Byte, 5> keys{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
         const kwelo::Result result = c.CmdReadKeyBuffer(keys);
         const std::array<Byte, 5> expected =
             result.ok() ? std::array<Byte, 5>{'1', '2', 0, 0, 0} : std::array<Byte, 5>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
         EXPECT_EQ(keys, expected);
         return Single(c, result);
       }}};

  // The upload, struck at its 31st chunk so that its 32nd is the exchange after.
  Operation upload{"upload", {}, {}, 30, [](auto& c) {
                     const kwelo::UploadReport report = c.Show(TestImage(), {.home = false, .keep_going = true, .progress = {}});
                     return Failures{report.failed, report.failed > 0 ? report.result.code() : 0};
                   }};
  const commands::DisplayImage image = TestImage();
  for (std::size_t offset = 0; offset < image.size(); offset += 16) {
    const std::size_t count = std::min<std::size_t>(16, image.size() - offset);
    Frame body{static_cast<Byte>(count + 2), 'H'};
    body.insert(body.end(), image.begin() + static_cast<std::ptrdiff_t>(offset),
                image.begin() + static_cast<std::ptrdiff_t>(offset + count));
    upload.requests.push_back(WithCheck(body));
    upload.replies.push_back(kAccepted);
  }
  ops.push_back(upload);
  return ops;
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vuvi-faults-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A line as the window keeps it (the device opened again before an exchange
// once it is gone), on a terminal served under a fixed name.
class FaultMatrix : public ::testing::Test {
 protected:
  void StartTerminal() {
    sim::TerminalOptions options;
    options.link_path = device_;
    terminal_ = std::make_unique<sim::SimulatedTerminal>(options);
    std::string error;
    ASSERT_TRUE(terminal_->Start(&error)) << error;
    terminal_->PressKey('1');
    terminal_->PressKey('2');
  }

  // Each exchange's traces since the journal was last cleared, in order.
  std::vector<std::pair<std::string, std::string>> Traces() const {
    std::vector<std::pair<std::string, std::string>> traces;
    for (const std::string& line : journal_) {
      if (line.rfind("show send ", 0) == 0) traces.push_back({line.substr(10), {}});
      if (line.rfind("show receive ", 0) == 0 && !traces.empty()) traces.back().second = line.substr(13);
    }
    return traces;
  }

  // Whole frames only, and exactly the requests, in order.
  void ExpectReceived(const std::vector<Frame>& requests) {
    std::vector<Frame> received;
    for (const sim::FrameRecord& record : terminal_->Records()) {
      if (record.direction != sim::FrameRecord::Direction::Received) continue;
      const Frame& f = record.bytes;
      EXPECT_TRUE(f.size() >= 3 && f.size() == std::size_t{f[0]} + 1 && link::CheckByte(f, f.size() - 1) == f.back())
          << Hex(f);
      received.push_back(f);
    }
    EXPECT_EQ(received, requests);
  }

  ScratchDir dir_;
  const std::string device_ = dir_.File("ttyTERMINAL");
  Journal journal_;
  Captions host_{&journal_};
  link::PosixSerialSystem serial_;
  link::SystemClock clock_;
  engine::Line line_{serial_, clock_, device_, WindowOptions()};
  std::unique_ptr<sim::SimulatedTerminal> terminal_;
};

TEST_F(FaultMatrix, EveryFaultOnEveryCommandAndTheUpload) {
  host_.Attach(line_);
  const Frame probe_request = WithCheck({0x03, 'M', 0x00});
  for (const char* fault_text : kFaults) {
    const sim::Fault fault = ParseFault(fault_text);
    for (const Operation& op : Operations()) {
      SCOPED_TRACE(std::string(fault_text) + " on " + op.name);
      StartTerminal();
      const auto open_error = line_.Open();
      ASSERT_FALSE(open_error) << open_error->message;
      std::string error;
      ASSERT_TRUE(terminal_->SetFaults(std::to_string(op.fault_at + 1) + ":" + fault_text, &error)) << error;
      journal_.clear();
      const Failures outcome = op.run(line_);

      const auto traces = Traces();
      ASSERT_EQ(traces.size(), op.requests.size());
      bool gone = false;
      int failed = 0;
      int first_failure = 0;
      for (std::size_t i = 0; i < op.requests.size(); ++i) {
        SCOPED_TRACE("exchange " + std::to_string(i + 1));
        EXPECT_EQ(traces[i].first, link::ByteTrace(op.requests[i].size(), op.requests[i]));
        // After a hang-up nothing answers until a terminal is back.
        const ExchangeOutcome expected = gone               ? OutcomeUnder(&fault, {})
                                         : i == op.fault_at ? OutcomeUnder(&fault, op.replies[i])
                                                            : OutcomeUnder(nullptr, op.replies[i]);
        EXPECT_EQ(traces[i].second, expected.Trace());
        if (expected.result != link::kResultAccepted && failed++ == 0) first_failure = expected.result;
        if (i == op.fault_at) gone = expected.device_gone;
      }
      EXPECT_EQ(outcome.failed, failed);
      EXPECT_EQ(outcome.first_failure, first_failure);
      EXPECT_EQ(!line_.CheckConnection(), gone);

      // The exchange after the fault. A late reply is still to come then,
      // and must not be taken for this one's.
      if (gone) {
        ExpectReceived({op.requests.begin(), op.requests.begin() + static_cast<std::ptrdiff_t>(op.fault_at) + 1});
        StartTerminal();
      }
      journal_.clear();
      EXPECT_TRUE(line_.CmdSetDisplayMode(0).ok());
      EXPECT_EQ(Traces().back().second, link::ByteTrace(3, kAccepted));
      EXPECT_TRUE(line_.CheckConnection());
      if (!gone) {
        std::vector<Frame> requests = op.requests;
        requests.push_back(probe_request);
        ExpectReceived(requests);
      } else {
        ExpectReceived({probe_request});
      }
      terminal_.reset();
      line_.Close();
    }
  }
}

}  // namespace
}  // namespace vuvi::testing
