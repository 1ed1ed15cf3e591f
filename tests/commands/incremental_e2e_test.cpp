// Updates that send only what changed, frame by frame against the simulated
// terminal: what goes on the line, and what its LCD shows afterwards.
#include <gtest/gtest.h>

#include "commands/incremental_upload.h"
#include "link/posix_serial.h"
#include "sim/simulated_terminal.h"
#include "tests/support/fake_link.h"
#include "tests/support/received_frames.h"

namespace vuvi::commands {
namespace {

using testing::Hex;

class NoProgress final : public UploadProgress {
 public:
  int stop_after_asks = -1;  // asked to stop from this question on; -1 never
  void SetPosition(int) override {}
  bool StopRequested() const override { return stop_after_asks >= 0 && asks_++ >= stop_after_asks; }

 private:
  mutable int asks_ = 0;
};

std::string Frame(std::vector<Byte> body) {
  return testing::FrameHex(std::move(body));
}

std::string CursorFrame(int column, int bank) {
  return Frame({0x04, 's', static_cast<Byte>(column), static_cast<Byte>(bank)});
}

std::string DataFrame(const DisplayImage& image, int bank, int column, int count) {
  std::vector<Byte> body{static_cast<Byte>(count + 2), 'H'};
  const auto at = image.begin() + bank * kLcdWidth + column;
  body.insert(body.end(), at, at + count);
  return Frame(body);
}

// A page with a frame and two 8 x 8 "digits" of different shapes.
DisplayImage Page(Byte first_digit, Byte second_digit) {
  DisplayImage page{};
  for (int x = 0; x < kLcdWidth; ++x) page[static_cast<std::size_t>(x)] = 0x01;
  for (int b = 0; b < kLcdBanks; ++b) {
    page[static_cast<std::size_t>(b * kLcdWidth)] = 0xFF;
    page[static_cast<std::size_t>(b * kLcdWidth + 83)] = 0xFF;
  }
  for (int c = 0; c < 8; ++c) {
    page[static_cast<std::size_t>(2 * kLcdWidth + 30 + c)] = static_cast<Byte>(first_digit ^ c);
    page[static_cast<std::size_t>(2 * kLcdWidth + 40 + c)] = static_cast<Byte>(second_digit + c);
  }
  return page;
}

class IncrementalUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(terminal.Start(&error)) << error;
    link.SetDeviceOverride(terminal.DevicePath());
    ASSERT_EQ(link.OpenPort(2), 0) << link.LastOpenError();
  }
  std::vector<std::string> Received() {
    auto frames = testing::ReceivedHex(terminal);
    terminal.ClearRecords();
    return frames;
  }

  sim::SimulatedTerminal terminal;
  link::PosixSerialSystem serial;
  link::SystemClock clock;
  testing::RecordingHost host;
  link::Link link{serial, clock, host};
  TerminalCommands commands{link};
  ShownPicture shown;
  NoProgress progress;
};

TEST_F(IncrementalUpdate, FirstWholeThenOnlyTheChangedDigit) {
  // Somewhere else first: the whole upload must not depend on where the
  // cursor was left.
  ASSERT_EQ(commands.CmdSetGraphicCursor(50, 4), 0);
  Received();

  const DisplayImage first = Page(0x3C, 0x10);
  UpdateOutcome outcome = shown.Update(commands, first, progress);
  EXPECT_TRUE(outcome.whole);
  EXPECT_EQ(outcome.exchanges, 33);
  EXPECT_EQ(outcome.failed_exchanges, 0);
  auto frames = Received();
  ASSERT_EQ(frames.size(), 33u);
  EXPECT_EQ(frames[0], CursorFrame(0, 0));
  for (int k = 0; k < 32; ++k) {
    const int offset = 16 * k, count = k < 31 ? 16 : 8;
    EXPECT_EQ(frames[static_cast<std::size_t>(k + 1)], DataFrame(first, offset / 84, offset % 84, count)) << k;
  }
  EXPECT_EQ(terminal.Lcd().image, first);

  // One digit changed: its cursor command and its eight bytes, nothing else.
  const DisplayImage second = Page(0x3C, 0x70);
  outcome = shown.Update(commands, second, progress);
  EXPECT_FALSE(outcome.whole);
  EXPECT_EQ(outcome.exchanges, 2);
  EXPECT_EQ(Received(), (std::vector<std::string>{CursorFrame(40, 2), DataFrame(second, 2, 40, 8)}));
  EXPECT_EQ(terminal.Lcd().image, second);

  // Both digits: two changes ten columns apart share one run of 18 bytes,
  // sent as 16 and 2.
  const DisplayImage third = Page(0x7E, 0x01);
  outcome = shown.Update(commands, third, progress);
  EXPECT_EQ(Received(),
            (std::vector<std::string>{CursorFrame(30, 2), DataFrame(third, 2, 30, 16), DataFrame(third, 2, 46, 2)}));
  EXPECT_EQ(terminal.Lcd().image, third);

  // The same picture again sends nothing.
  outcome = shown.Update(commands, third, progress);
  EXPECT_EQ(outcome.exchanges, 0);
  EXPECT_TRUE(Received().empty());
}

TEST_F(IncrementalUpdate, AFailedExchangeEndsTheRunsAndTheNextUpdateIsWhole) {
  shown.Remember(Page(0x00, 0x00));
  std::string error;
  // The first run's data is refused; the second run must not follow it.
  DisplayImage wanted = Page(0x00, 0x00);
  wanted[10] = 0xAA;
  wanted[5 * kLcdWidth + 70] = 0x55;
  ASSERT_TRUE(terminal.SetFaults("2:status=07", &error)) << error;
  UpdateOutcome outcome = shown.Update(commands, wanted, progress);
  EXPECT_EQ(outcome.exchanges, 2);
  EXPECT_EQ(outcome.failed_exchanges, 1);
  EXPECT_EQ(outcome.first_failure, 7);
  EXPECT_EQ(Received(), (std::vector<std::string>{CursorFrame(10, 0), DataFrame(wanted, 0, 10, 1)}));
  EXPECT_FALSE(shown.Shown());

  outcome = shown.Update(commands, wanted, progress);
  EXPECT_TRUE(outcome.whole);
  EXPECT_EQ(outcome.failed_exchanges, 0);
  EXPECT_EQ(Received().size(), 33u);
  EXPECT_EQ(terminal.Lcd().image, wanted);
  EXPECT_EQ(shown.Shown(), wanted);
}

TEST_F(IncrementalUpdate, AStopBetweenExchangesLeavesThePictureUnknown) {
  const DisplayImage page = Page(0x11, 0x22);
  shown.Remember(page);
  DisplayImage wanted = page;
  wanted[3] = 0xF0;
  wanted[4 * kLcdWidth + 60] = 0x0F;
  progress.stop_after_asks = 2;  // the first run's two exchanges go out
  const UpdateOutcome outcome = shown.Update(commands, wanted, progress);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.exchanges, 2);
  EXPECT_EQ(Received().size(), 2u);
  EXPECT_FALSE(shown.Shown());
}

}  // namespace
}  // namespace vuvi::commands
