// The driver's line against the simulated terminal in this process: LCDd's
// frames handed over while the line is busy, newest first.
#include "lcdproc/terminal_line.h"

#include <kwelo/text.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "kwelo/text.h"
#include "sim/simulated_terminal.h"

namespace vuvi::lcdproc {
namespace {

std::string PrintedText(const std::vector<sim::FrameRecord>& records) {
  std::string text;
  for (const sim::FrameRecord& record : records) {
    if (record.direction == sim::FrameRecord::Direction::Received && record.bytes.size() > 2 && record.bytes[1] == 'P') {
      text.append(record.bytes.begin() + 2, record.bytes.end() - 1);
      text += '|';
    }
  }
  return text;
}

Frame WithText(const char* text) {
  Frame frame;
  frame.Clear();
  frame.String(1, 1, text);
  return frame;
}

TEST(TerminalLine, AFrameThatWaitsIsReplacedByTheNextOne) {
  sim::TerminalOptions options;
  options.response_delay_ms = 60;  // each exchange a while: the first frame is still going out
  sim::SimulatedTerminal terminal(options);
  std::string error;
  ASSERT_TRUE(terminal.Start(&error)) << error;

  Settings settings;
  settings.device = terminal.DevicePath();
  settings.key_poll_interval = kMaxKeyPollInterval;
  std::unique_ptr<TerminalLine> line = TerminalLine::Open("kwelo", settings, error);
  ASSERT_TRUE(line) << error;

  line->Show(WithText("first"));
  // Until its clear screen has come (a key read may come first).
  auto started = [&] {
    for (const sim::FrameRecord& record : terminal.Records()) {
      if (record.bytes.size() > 1 && record.bytes[1] == 'C') return true;
    }
    return false;
  };
  for (int i = 0; i < 5000 && !started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(started()) << "the first frame did not start";
  line->Show(WithText("second"));  // waits while the first goes out
  line->Show(WithText("third"));   // takes its place
  ASSERT_TRUE(line->WaitIdle(std::chrono::seconds(10)));

  const std::string printed = PrintedText(terminal.Records());
  EXPECT_NE(printed.find("first"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("second"), std::string::npos) << printed;
  EXPECT_NE(printed.find("third"), std::string::npos) << printed;

  // The same frame again: nothing more on the line.
  const std::size_t before = terminal.FramesReceived();
  line->Show(WithText("third"));
  ASSERT_TRUE(line->WaitIdle(std::chrono::seconds(10)));
  EXPECT_EQ(terminal.FramesReceived(), before);
  EXPECT_TRUE(line->TakeNotes().empty());
}

}  // namespace
}  // namespace vuvi::lcdproc

namespace vuvi::lcdproc {
namespace {

// A cell's byte goes to Print as the character that Print turns back into it.
TEST(CellText, EachByteGoesAsTheCharacterPrintTurnsBackIntoIt) {
  EXPECT_EQ(kwelo::DecodeText("A\x80\xE4\xB0\xDF~"), "A\u20AC\u00E4\u00B0\u00DF~");
  EXPECT_EQ(kwelo::DecodeText("\x81\x8D"), "??") << "bytes Windows-1252 leaves undefined";
  for (int byte = 1; byte < 256; ++byte) {
    const std::string text = kwelo::DecodeText(std::string(1, static_cast<char>(byte)));
    const kwelo::EncodedText encoded = kwelo::EncodeText(text);
    if (text != "?") {
      EXPECT_EQ(encoded.bytes, std::string(1, static_cast<char>(byte))) << byte;
    }
  }
}

}  // namespace
}  // namespace vuvi::lcdproc
