/*
 * Starts a simulated terminal for each test, opens a kwelo::Terminal on its device path, and
 * renders both expected and recorded frames as hex strings that can be compared directly.
 */
#include "tests/library/library_fixture.h"

#include "tests/support/fake_link.h"
#include "tests/support/received_frames.h"

namespace kwelo::testing {

std::string Frame(std::vector<std::uint8_t> body) {
  return vuvi::testing::FrameHex(std::move(body));
}

std::string Frame(std::initializer_list<std::uint8_t> body) {
  return Frame(std::vector<std::uint8_t>(body));
}

void SimulatedTerminalTest::SetUp() {
  std::string error;
  // A fatal failure here makes gtest skip the test body, so no test dereferences an empty
  // terminal.
  ASSERT_TRUE(sim.Start(&error)) << error;
  OpenResult opened = Terminal::Open(sim.DevicePath());
  ASSERT_TRUE(opened) << opened.error.message;
  terminal = std::move(opened.terminal);
}

std::vector<std::string> SimulatedTerminalTest::Received() {
  auto frames = vuvi::testing::ReceivedHex(sim);
  sim.ClearRecords();
  return frames;
}

}  // namespace kwelo::testing
