// The picture upload end to end: real exchange code, real pty, the
// simulated terminal's LCD at the far end.
#include <gtest/gtest.h>

#include "commands/picture.h"
#include "engine/line.h"
#include "link/posix_serial.h"
#include "sim/simulated_terminal.h"
#include "tests/support/fake_link.h"

namespace vuvi::engine {
namespace {

// A recognisable picture: a frame round the edge, a diagonal, and a dark grey
// block that must not show.
class Pattern final : public commands::PixelSource {
 public:
  int Width() const override { return 84; }
  int Height() const override { return 48; }
  std::uint32_t ColorAt(int x, int y) const override {
    if (x == 0 || y == 0 || x == 83 || y == 47 || x == y) return 0x000000;
    if (x > 60 && y > 30) return 0x202020;
    return 0xFFFFFF;
  }
};


TEST(UploadEndToEnd, TheSimulatedLcdShowsThePicture) {
  sim::SimulatedTerminal terminal;
  std::string error;
  ASSERT_TRUE(terminal.Start(&error)) << error;

  link::PosixSerialSystem serial;
  link::SystemClock clock;
  Line line(serial, clock, terminal.DevicePath(), testing::WindowOptions());
  ASSERT_FALSE(line.Open());
  ASSERT_TRUE(line.CmdSetGraphicCursor(0, 0).ok());

  Pattern picture;
  int last = -1;
  const kwelo::UploadReport report = line.Show(
      commands::PackDisplayImage(picture),
      kwelo::ShowOptions{.home = false, .keep_going = true, .progress = [&](int sent, int) { return (last = sent), true; }});
  EXPECT_EQ(report.exchanges, 32) << "no cursor command of its own";
  EXPECT_EQ(report.failed, 0);
  EXPECT_EQ(last, 504);

  const sim::LcdState lcd = terminal.Lcd();
  EXPECT_EQ(lcd.image, commands::PackDisplayImage(picture));
  int mismatches = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 84; ++x) mismatches += lcd.Pixel(x, y) != (picture.ColorAt(x, y) == 0);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace vuvi::engine
