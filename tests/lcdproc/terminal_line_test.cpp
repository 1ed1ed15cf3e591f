// The driver's line against the simulated terminal in this process: LCDd's
// frames handed over while the line is busy, newest first.
#include "lcdproc/terminal_line.h"

#include <kwelo/text.h>

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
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

// A made-up /proc that makes a device the kernel console, by its number;
// gone with the test.
class ConsoleTree {
 public:
  explicit ConsoleTree(const std::string& device) {
    char folder[] = "/tmp/kwelo-console-XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = folder;
    std::filesystem::create_directories(root_ / "proc");
    std::filesystem::create_directories(root_ / "sys/class/tty");
    struct stat status {};
    if (::stat(device.c_str(), &status) != 0) throw std::runtime_error("no " + device);
    std::ofstream(root_ / "proc/consoles") << "ttyX -W- (E p) " << major(status.st_rdev) << ":"
                                            << minor(status.st_rdev) << "\n";
  }
  ~ConsoleTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  SystemRoots roots() const { return {(root_ / "sys").string(), (root_ / "proc").string()}; }

 private:
  std::filesystem::path root_;
};

// The rule the other front ends keep, in the config's words: the default
// port is not taken when it is the console; one Device= names is, with a
// warning in the report.
TEST(TerminalLine, AConsoleOpensOnlyWhereDeviceNamesIt) {
  sim::SimulatedTerminal terminal;
  std::string error;
  ASSERT_TRUE(terminal.Start(&error)) << error;
  const std::string device = terminal.DevicePath();
  const ConsoleTree tree(device);

  Settings settings;
  settings.device = device;
  settings.key_poll_interval = kMaxKeyPollInterval;
  settings.device_named = false;
  EXPECT_FALSE(TerminalLine::Open("kwelo", settings, error, tree.roots()));
  EXPECT_EQ(error, device + " (the default port) is the kernel console: not opened; to use it all the same, "
                            "name it with Device=" + device);
  EXPECT_EQ(terminal.FramesReceived(), 0u);

  settings.device_named = true;
  error.clear();
  std::unique_ptr<TerminalLine> line = TerminalLine::Open("kwelo", settings, error, tree.roots());
  ASSERT_TRUE(line) << error;
  const std::vector<Note> notes = line->TakeNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], (Note{lcdd::kReportWarning, "kwelo: warning: " + device + " is the kernel console; opened as "
                                                  "Device= names it, but the kernel's messages share the line"}));
}

// LCDd runs as a user of its own: the report's advice names its User=, not
// the user logged in.
TEST(TerminalLine, AFailureIsToldAsTheCommandLineTellsIt) {
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  const std::string user = entry->pw_name;
  const struct {
    kwelo::Result why;
    std::string note;
  } cases[] = {
      {kwelo::Result::OpenFailed({kwelo::OpenError::Kind::System, EACCES,
                                  "cannot open /dev/ttyUSB0: Permission denied (serial ports belong to the group "
                                  "'dialout': sudo usermod -aG dialout $USER, then log in again)"}),
       "device gone (cannot open /dev/ttyUSB0: Permission denied); LCDd runs as " + user +
           " now: its User= must be in the group dialout"},
      {kwelo::Result::OpenFailed(
           {kwelo::OpenError::Kind::System, ENOENT, "cannot open /dev/ttyUSB0: No such file or directory"}),
       "device gone (cannot open /dev/ttyUSB0: No such file or directory)"},
      {kwelo::Result::NoReply(), "no reply within 300 ms"},
      {kwelo::Result::InvalidReply(kwelo::InvalidReason::Echo),
       "invalid reply frame: the adapter echoes what it sends; use Echo=yes"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureNote(c.why, "/dev/ttyUSB0"), c.note);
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
