// The simulator's window on an in-process terminal, driven over the pty by
// the tool's exchange code.
#include "sim/gui/lcd_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <functional>
#include <thread>

#include "link/clock.h"
#include "link/posix_serial.h"
#include "tests/sim/frames.h"
#include "tests/support/fake_link.h"
#include "tests/support/raw_line.h"

namespace vuvi::sim {
namespace {

using link::Byte;

// Runs the Qt event loop on the test's own thread while it waits, so that events posted to the
// window get handled. The condition is tested before the clock, so one that already holds passes
// at once. The short sleep keeps the loop from spinning at full speed.
bool SpinUntil(const std::function<bool()>& condition, int timeout_ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeout_ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class LcdWindowTest : public ::testing::Test {
 protected:
  // The terminal starts first because the device path to open comes from it.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(terminal_.Start(&error)) << error;
    const std::string open_error = line_.Open(terminal_.DevicePath());
    ASSERT_TRUE(open_error.empty()) << open_error;
  }

  int Exchange(const std::vector<Byte>& request) { return line_.Exchange(request); }

  SimulatedTerminal terminal_;
  vuvi::testing::RawLine line_;
};

TEST_F(LcdWindowTest, FollowsTheTerminalFromItsOwnThread) {
  LcdWindow window(terminal_);
  window.show();
  ASSERT_EQ(Exchange(testing::Request('P', "Hi")), 0);
  ASSERT_EQ(Exchange(testing::Request({'M', 1})), 0);
  // Exchange() returning 0 proves only that the terminal answered. The view catches up through
  // events, so the test has to pump them. M is sent after P, so a view that shows inverse video
  // has the text in its image too.
  EXPECT_TRUE(SpinUntil([&] { return window.View()->State().inverse; }));
  EXPECT_EQ(window.View()->State().image, terminal_.Lcd().image);
  // Two exchanges give four blocks, a request and a reply for each.
  EXPECT_TRUE(SpinUntil([&] { return window.Frames()->blockCount() >= 4; }));
  const QString text = window.Frames()->toPlainText();
  // 04 counts the bytes that follow, and 75 is the XOR of all before it: 04^50^48^69.
  EXPECT_TRUE(text.contains(QStringLiteral("RX 04 50 48 69 75"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("TX 02 00 02"))) << text.toStdString();
  EXPECT_TRUE(window.StatusText().contains(QStringLiteral("none")));
}

TEST_F(LcdWindowTest, KeypadFillsTheKeyBufferAndSaysWhenAKeyIsDropped) {
  LcdWindow window(terminal_);
  for (const char* name : {"key_1", "key_up", "key_ok", "key_#", "key_0"}) {
    auto* button = window.findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  EXPECT_EQ(terminal_.Lcd().keys, (std::vector<Byte>{'1', kKeyUp, kKeyOk, '#', '0'}));
  // Five keys fill the buffer, so this sixth one must leave it at five.
  window.findChild<QPushButton*>(QStringLiteral("key_9"))->click();
  EXPECT_EQ(terminal_.Lcd().keys.size(), 5u);
  EXPECT_TRUE(window.StatusText().contains(QStringLiteral("dropped"))) << window.StatusText().toStdString();
}

TEST_F(LcdWindowTest, TheBlinkingCursorBlinksAndTheOthersHoldStill) {
  LcdWindow window(terminal_);
  window.show();
  ASSERT_EQ(Exchange(testing::Request({'K', kCursorBlinkInverse})), 0);
  EXPECT_TRUE(SpinUntil([&] { return window.View()->State().cursor_style == kCursorBlinkInverse; }));
  // Waiting for the off phase and then the on phase proves a change both ways, whichever phase
  // came first.
  EXPECT_TRUE(SpinUntil([&] { return !window.View()->CursorPhase(); }));
  EXPECT_TRUE(SpinUntil([&] { return window.View()->CursorPhase(); }));
  ASSERT_EQ(Exchange(testing::Request({'K', kCursorUnderline})), 0);
  EXPECT_TRUE(SpinUntil([&] { return window.View()->State().cursor_style == kCursorUnderline; }));
  EXPECT_TRUE(window.View()->CursorPhase());
}

TEST_F(LcdWindowTest, ClosingTheWindowWhileFramesArriveIsSafe) {
  std::atomic<bool> done{false};
  std::thread traffic([&] {
    while (!done) Exchange(testing::Request({'H', 0x55}));
  });
  for (int i = 0; i < 20; ++i) {
    auto window = std::make_unique<LcdWindow>(terminal_);
    // A condition that stays false turns this into 15 ms of event handling, after which the window
    // is destroyed with traffic still running.
    SpinUntil([] { return false; }, 15);
  }
  done = true;
  // The thread uses the fixture's line and the local flag, so it has to end before either goes.
  traffic.join();
  SUCCEED();
}

}  // namespace
}  // namespace vuvi::sim
