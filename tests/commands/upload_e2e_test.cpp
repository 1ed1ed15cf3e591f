// The picture upload end to end: real exchange code, real pty, the
// simulated terminal's LCD at the far end.
#include <gtest/gtest.h>

#include "commands/picture.h"
#include "link/posix_serial.h"
#include "sim/simulated_terminal.h"
#include "tests/support/fake_link.h"

namespace vuvi::commands {
namespace {

// A recognisable picture: a frame round the edge, a diagonal, and a dark grey
// block that must not show.
class Pattern final : public PixelSource {
 public:
  int Width() const override { return 84; }
  int Height() const override { return 48; }
  std::uint32_t ColorAt(int x, int y) const override {
    if (x == 0 || y == 0 || x == 83 || y == 47 || x == y) return 0x000000;
    if (x > 60 && y > 30) return 0x202020;
    return 0xFFFFFF;
  }
};

class NullProgress final : public UploadProgress {
 public:
  int last = -1;
  void SetPosition(int position) override { last = position; }
};

TEST(UploadEndToEnd, TheSimulatedLcdShowsThePicture) {
  sim::SimulatedTerminal terminal;
  std::string error;
  ASSERT_TRUE(terminal.Start(&error)) << error;

  link::PosixSerialSystem serial;
  link::SystemClock clock;
  testing::RecordingHost host;
  link::Link link{serial, clock, host};
  link.SetDeviceOverride(terminal.DevicePath());
  ASSERT_EQ(link.OpenPort(2), 0) << link.LastOpenError();
  TerminalCommands commands{link};
  ASSERT_EQ(commands.CmdSetGraphicCursor(0, 0), 0);

  Pattern picture;
  NullProgress progress;
  UploadOutcome outcome = PrintPicture(commands, picture, progress);
  EXPECT_FALSE(outcome.refused);
  EXPECT_EQ(outcome.failed_chunks, 0);
  EXPECT_EQ(progress.last, 504);

  const sim::LcdState lcd = terminal.Lcd();
  EXPECT_EQ(lcd.image, PackDisplayImage(picture));
  int mismatches = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 84; ++x) mismatches += lcd.Pixel(x, y) != (picture.ColorAt(x, y) == 0);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace vuvi::commands
