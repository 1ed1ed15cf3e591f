// Updates that send only what changed, frame by frame against the simulated
// terminal: what goes on the line, and what its LCD shows afterwards.
#include <gtest/gtest.h>

#include "commands/incremental_upload.h"
#include "engine/line.h"
#include "link/posix_serial.h"
#include "sim/simulated_terminal.h"
#include "tests/support/fake_link.h"
#include "tests/support/received_frames.h"

namespace vuvi::engine {
namespace {

using commands::kLcdBanks;
using commands::kLcdWidth;
using testing::Hex;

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
    line = std::make_unique<Line>(serial, clock, terminal.DevicePath(), kwelo::OpenOptions{});
    const auto open_error = line->Open();
    ASSERT_FALSE(open_error) << open_error->message;
  }
  // What the LCD is known to show from here: the page, sent whole.
  void Shows(const DisplayImage& page) {
    ASSERT_TRUE(line->Show(page, {}).result.ok());
    Received();
  }
  std::vector<std::string> Received() {
    auto frames = testing::ReceivedHex(terminal);
    terminal.ClearRecords();
    return frames;
  }

  sim::SimulatedTerminal terminal;
  link::PosixSerialSystem serial;
  link::SystemClock clock;
  std::unique_ptr<Line> line;
  kwelo::ShowOptions progress;
};

TEST_F(IncrementalUpdate, FirstWholeThenOnlyTheChangedDigit) {
  // Somewhere else first: the whole upload must not depend on where the
  // cursor was left.
  ASSERT_TRUE(line->CmdSetGraphicCursor(50, 4).ok());
  Received();

  const DisplayImage first = Page(0x3C, 0x10);
  kwelo::UploadReport outcome = line->Update(first, progress);
  EXPECT_TRUE(outcome.whole);
  EXPECT_EQ(outcome.exchanges, 33);
  EXPECT_EQ(outcome.failed, 0);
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
  outcome = line->Update(second, progress);
  EXPECT_FALSE(outcome.whole);
  EXPECT_EQ(outcome.exchanges, 2);
  EXPECT_EQ(Received(), (std::vector<std::string>{CursorFrame(40, 2), DataFrame(second, 2, 40, 8)}));
  EXPECT_EQ(terminal.Lcd().image, second);

  // Both digits: two changes ten columns apart share one run of 18 bytes,
  // sent as 16 and 2.
  const DisplayImage third = Page(0x7E, 0x01);
  outcome = line->Update(third, progress);
  EXPECT_EQ(Received(),
            (std::vector<std::string>{CursorFrame(30, 2), DataFrame(third, 2, 30, 16), DataFrame(third, 2, 46, 2)}));
  EXPECT_EQ(terminal.Lcd().image, third);

  // The same picture again sends nothing.
  outcome = line->Update(third, progress);
  EXPECT_EQ(outcome.exchanges, 0);
  EXPECT_TRUE(Received().empty());
}

TEST_F(IncrementalUpdate, AFailedExchangeEndsTheRunsAndTheNextUpdateIsWhole) {
  Shows(Page(0x00, 0x00));
  std::string error;
  // The first run's data is refused; the second run must not follow it.
  DisplayImage wanted = Page(0x00, 0x00);
  wanted[10] = 0xAA;
  wanted[5 * kLcdWidth + 70] = 0x55;
  ASSERT_TRUE(terminal.SetFaults("2:status=07", &error)) << error;
  kwelo::UploadReport outcome = line->Update(wanted, progress);
  EXPECT_EQ(outcome.exchanges, 2);
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_EQ(outcome.result, kwelo::Result::Refused(7));
  EXPECT_EQ(Received(), (std::vector<std::string>{CursorFrame(10, 0), DataFrame(wanted, 0, 10, 1)}));
  EXPECT_FALSE(line->Shown());

  outcome = line->Update(wanted, progress);
  EXPECT_TRUE(outcome.whole);
  EXPECT_EQ(outcome.failed, 0);
  EXPECT_EQ(Received().size(), 33u);
  EXPECT_EQ(terminal.Lcd().image, wanted);
  EXPECT_EQ(line->Shown(), wanted);
}

TEST_F(IncrementalUpdate, AStopBetweenExchangesLeavesThePictureUnknown) {
  const DisplayImage page = Page(0x11, 0x22);
  Shows(page);
  DisplayImage wanted = page;
  wanted[3] = 0xF0;
  wanted[4 * kLcdWidth + 60] = 0x0F;
  progress.progress = [](int, int) { return false; };  // the first run's two exchanges go out
  const kwelo::UploadReport outcome = line->Update(wanted, progress);
  EXPECT_EQ(outcome.result, kwelo::Result::Stopped());
  EXPECT_EQ(outcome.exchanges, 2);
  EXPECT_EQ(Received().size(), 2u);
  EXPECT_FALSE(line->Shown());
}

}  // namespace
}  // namespace vuvi::engine
