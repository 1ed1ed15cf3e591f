// What becomes of a call: each Outcome, from the terminal, the line, the
// port and the arguments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>

#include "tests/library/library_fixture.h"
#include "tests/support/pty_peer.h"
#include "tests/support/received_frames.h"

namespace kwelo::testing {
namespace {

using Frames = std::vector<std::string>;

using TerminalOutcomes = SimulatedTerminalTest;

// Each fault string makes the simulated terminal answer one request in a given way, and the table
// pairs it with the Result that Clear makes of it. The fault is set before the call because Clear
// sends its request and waits for the reply before it returns.
TEST_F(TerminalOutcomes, TheTerminalsAnswersBecomeResults) {
  struct Case {
    const char* fault;
    Outcome outcome;
    // A refusal carries the terminal's own status as a positive code, so status 07 gives 7.
    // Failures found on this side of the line are negative: -30 whether the check byte is wrong or
    // the reply is garbage, -10 when nothing comes back.
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"", Outcome::Accepted, 0, "accepted"},
      {"status=07", Outcome::Refused, 7, "terminal status 07"},
      {"badcheck", Outcome::InvalidReply, -30, "invalid reply frame"},
      {"garbage", Outcome::InvalidReply, -30, "invalid reply frame"},
      {"noreply", Outcome::NoReply, -10, "no reply within 300 ms"},
  };
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(sim.SetFaults(c.fault, &error)) << error;
    const Result result = terminal->Clear();
    EXPECT_EQ(result.outcome(), c.outcome) << c.fault;
    EXPECT_EQ(result.code(), c.code) << c.fault;
    EXPECT_EQ(result.message(), c.message) << c.fault;
    EXPECT_FALSE(result.echo()) << c.fault;
  }
  EXPECT_EQ(terminal->Clear().status(), 0);
  std::string error;
  // Fault strings write the status in hex, so 2A is 0x2A, or 42, and status() must hand that byte
  // back unchanged.
  ASSERT_TRUE(sim.SetFaults("status=2A", &error)) << error;
  EXPECT_EQ(terminal->Reset().status(), 0x2A);
}

// The same fault is run twice, on the fifth exchange of an upload, with only keep_going differing.
// In both runs the report carries the refusal and Shown() is empty, since one refused exchange
// leaves the display's contents uncertain.
TEST_F(TerminalOutcomes, AnUploadStopsAtTheFirstFailureUnlessToldToKeepGoing) {
  const DisplayImage image{};
  std::string error;
  ASSERT_TRUE(sim.SetFaults("5:status=07", &error)) << error;
  UploadReport report = terminal->Show(image);
  EXPECT_EQ(report.result, Result::Refused(7));
  // The failed exchange is counted too: four accepted and the refused fifth make 5.
  EXPECT_EQ(report.exchanges, 5);
  EXPECT_EQ(report.failed, 1);
  EXPECT_FALSE(terminal->Shown());

  // The fault has to be set again because the first upload used it up. Counting starts over with
  // each SetFaults, so 5 means the fifth exchange of the coming Show.
  ASSERT_TRUE(sim.SetFaults("5:status=07", &error)) << error;
  ShowOptions keep_going;
  keep_going.keep_going = true;
  report = terminal->Show(image, keep_going);
  EXPECT_EQ(report.result, Result::Refused(7));
  // A full upload is 33 exchanges. The other 28 still go out after the fifth is refused, and the
  // one refusal decides the result although 32 were accepted.
  EXPECT_EQ(report.exchanges, 33);
  EXPECT_EQ(report.failed, 1);
  EXPECT_FALSE(terminal->Shown());
}

TEST_F(TerminalOutcomes, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  // Both vectors are captured by reference in the table's lambdas, so they must outlive it. Their
  // sizes, 0 and 17, lie just outside the permitted 1 to 16.
  const std::vector<std::uint8_t> none, seventeen(17, 0xAA);
  struct Case {
    std::function<Result(Terminal&)> call;
    std::string message;
  };
  // Most values sit one step outside their range, such as 85 and -1 for an x of 0 to 84. The cast
  // makes a CursorStyle that matches no enumerator, and the message prints it in decimal: 0x42 is
  // 66.
  const Case cases[] = {
      {[](Terminal& t) { return t.SetTextCursor(85, 0); }, "x: must be from 0 to 84, not 85"},
      {[](Terminal& t) { return t.SetTextCursor(-1, 0); }, "x: must be from 0 to 84, not -1"},
      {[](Terminal& t) { return t.SetGraphicsCursor(0, 6); }, "y: must be from 0 to 5, not 6"},
      {[&](Terminal& t) { return t.WriteGraphics(none); }, "bytes: must be 1 to 16 bytes, not 0"},
      {[&](Terminal& t) { return t.WriteGraphics(seventeen); }, "bytes: must be 1 to 16 bytes, not 17"},
      {[](Terminal& t) { return t.SetCursorStyle(static_cast<CursorStyle>(0x42)); },
       "style: must be Off, Underline or Blink, not 66"},
      {[](Terminal& t) { return t.ShowText("x", 6).result; }, "first_row: must be from 0 to 5, not 6"},
  };
  for (const Case& c : cases) {
    const Result result = c.call(*terminal);
    EXPECT_EQ(result.outcome(), Outcome::InvalidArgument) << c.message;
    EXPECT_EQ(result.message(), c.message);
  }
  // Checked once after the loop, this covers all the calls above: a single frame sent by one of
  // them would show up here.
  EXPECT_TRUE(Received().empty());
}

TEST_F(TerminalOutcomes, AfterCloseEveryCallAnswersNotOpen) {
  terminal->Close();
  EXPECT_FALSE(terminal->IsOpen());
  EXPECT_EQ(terminal->Reset().outcome(), Outcome::NotOpen);
  // Calls that return a report instead of a bare Result carry the same outcome in its result
  // member.
  EXPECT_EQ(terminal->Print("x").result.outcome(), Outcome::NotOpen);
  EXPECT_EQ(terminal->Show(DisplayImage{}).result.outcome(), Outcome::NotOpen);
  EXPECT_EQ(terminal->ReadKeys().result.message(), "port not open");
  EXPECT_TRUE(Received().empty());
  // The port is free again for someone else.
  EXPECT_TRUE(Terminal::Open(sim.DevicePath()));
}

TEST_F(TerminalOutcomes, AMovedTerminalKeepsThePortAndTheOneMovedFromIsNotOpen) {
  Terminal moved(std::move(*terminal));
  // Moving out of *terminal leaves the optional engaged, holding a moved-from Terminal, so calling
  // through it is still valid.
  EXPECT_EQ(terminal->Reset().outcome(), Outcome::NotOpen);
  EXPECT_FALSE(terminal->IsOpen());
  EXPECT_EQ(terminal->DevicePath(), "");
  EXPECT_TRUE(moved.Reset().ok());
  EXPECT_EQ(moved.DevicePath(), sim.DevicePath());

  *terminal = std::move(moved);
  EXPECT_TRUE(terminal->Clear().ok());
  EXPECT_EQ(moved.Clear().outcome(), Outcome::NotOpen);
  // The two frames are moved.Reset() and the Clear after the move back. The calls answered NotOpen
  // put nothing on the line.
  EXPECT_EQ(Received().size(), 2u);
}

TEST(TerminalOpen, FailuresCarryErrnoKindAndTheCommandLinesMessage) {
  OpenResult missing = Terminal::Open("/nonexistent/kwelo-port");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error, (OpenError{OpenError::Kind::System, ENOENT,
                                      "cannot open /nonexistent/kwelo-port: No such file or directory"}));

  // /dev/null can be opened but is no tty, hence ENOTTY and a kind of its own instead of System.
  OpenResult null_device = Terminal::Open("/dev/null");
  ASSERT_FALSE(null_device);
  EXPECT_EQ(null_device.error,
            (OpenError{OpenError::Kind::NotASerialDevice, ENOTTY, "cannot open /dev/null: not a serial device"}));

  // The explicit length of 11 keeps the NUL and the two characters after it. Without it the string
  // would end at /dev/tty, a path that can really exist. The message shows the path only up to the
  // NUL.
  OpenResult with_nul = Terminal::Open(std::string("/dev/tty\0S0", 11));
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error, (OpenError{OpenError::Kind::System, EINVAL, "cannot open /dev/tty: Invalid argument"}));

  vuvi::testing::PtyPeer peer;
  OpenResult first = Terminal::Open(peer.path());
  ASSERT_TRUE(first) << first.error.message;
  // first is still alive and holds the port, which is what makes this second open fail as Locked.
  OpenResult second = Terminal::Open(peer.path());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error.kind, OpenError::Kind::Locked);
  EXPECT_EQ(second.error.error, EBUSY);
  // rfind with position 0 tests for a prefix, so the message may say more after this text.
  EXPECT_EQ(second.error.message.rfind("cannot open " + peer.path() + ": Device or resource busy", 0), 0u)
      << second.error.message;
}

TEST(TerminalOnAPtyPeer, SilenceIsNoReplyAndTheRequestSentBackIsAnEcho) {
  vuvi::testing::PtyPeer peer;
  OpenResult opened = Terminal::Open(peer.path());
  ASSERT_TRUE(opened) << opened.error.message;
  Terminal& terminal = *opened.terminal;

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(terminal.Clear().outcome(), Outcome::NoReply);
  // Only the lower bound is checked, as a busy machine may take longer than the 300 ms wait.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // Takes the unanswered Clear request off the line, so that the next frame the peer answers is
  // the Reset below.
  peer.ReadFrame(std::chrono::milliseconds(100));

  // Even a two-byte request sent back passes the frame check, as status 52.
  peer.AnswerNextFrame({{0x02, 'R', 0x50}});
  // The peer's answer is arranged beforehand because this call blocks until a reply or the
  // timeout. The check byte is the XOR of the bytes before it: 0x02 ^ 0x52 = 0x50.
  Result result = terminal.Reset();
  peer.Join();
  EXPECT_EQ(result, Result::InvalidReply(InvalidReason::Echo));
  EXPECT_EQ(result.message(), "invalid reply frame: the adapter echoes what it sends (open the terminal with its echo option to drop it)");

  peer.AnswerNextFrame({{0x04, 'S', 0x01, 0x02, 0x04 ^ 'S' ^ 0x01 ^ 0x02}});
  EXPECT_EQ(terminal.SetTextCursor(1, 2), Result::InvalidReply(InvalidReason::Echo));
  peer.Join();
}

// The simulated terminal sits behind a link path chosen here, so it can stop and come back on
// another pty while the library keeps using the same name. The process id keeps parallel runs
// apart.
class TerminalHangUp : public ::testing::Test {
 protected:
  void SetUp() override {
    link_ = std::filesystem::path(::testing::TempDir()) / ("kwelo-hangup-" + std::to_string(::getpid()));
    vuvi::sim::TerminalOptions options;
    options.link_path = link_.string();
    sim_.emplace(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
  }
  void TearDown() override {
    // The simulator goes first, while its link is still there. Removing a link that is already
    // gone is no error.
    sim_.reset();
    std::filesystem::remove(link_);
  }

  std::filesystem::path link_;
  std::optional<vuvi::sim::SimulatedTerminal> sim_;
};

TEST_F(TerminalHangUp, TheCallThatMeetsItSaysDeviceGoneAndTheNextOneOpensThePathAgain) {
  OpenResult opened = Terminal::Open(link_.string());
  ASSERT_TRUE(opened) << opened.error.message;
  Terminal& terminal = *opened.terminal;
  // A complete upload gives Shown() something to lose, which the check after the reopening relies
  // on.
  ASSERT_TRUE(terminal.Show(DisplayImage{}).result.ok());
  std::string error;
  ASSERT_TRUE(sim_->SetFaults("1:hangup", &error)) << error;
  const Result gone = terminal.Clear();
  EXPECT_EQ(gone.outcome(), Outcome::DeviceGone);
  EXPECT_EQ(gone.message(), "device gone (" + link_.string() + " hung up)");
  // The Terminal still counts as open after the hang-up: it keeps its path, and the next call
  // tries to open it again.
  EXPECT_TRUE(terminal.IsOpen());

  // Nothing there yet: the open's own error.
  sim_->Stop();
  const Result missing = terminal.Reset();
  EXPECT_EQ(missing.outcome(), Outcome::OpenFailed);
  // Only a nonzero errno is required, since the check does not depend on which error the vanished
  // path gives.
  EXPECT_NE(missing.open_error().error, 0);
  EXPECT_EQ(missing.message().rfind("cannot open " + link_.string(), 0), 0u) << missing.message();

  // Back again, on a new pty behind the same path.
  ASSERT_TRUE(sim_->Start(&error)) << error;
  ASSERT_TRUE(sim_->SetFaults("", &error)) << error;
  // Drops the frames recorded before the restart, so the last check sees only what followed it.
  sim_->ClearRecords();
  EXPECT_TRUE(terminal.Reset().ok());
  EXPECT_FALSE(terminal.Shown());
  // One Reset frame and nothing else: reopening sends nothing of its own, and the Clear that met
  // the hang-up is not repeated.
  EXPECT_EQ(vuvi::testing::ReceivedHex(*sim_), Frames{Frame({0x02, 'R'})});
}

}  // namespace
}  // namespace kwelo::testing

namespace kwelo::testing {
namespace {

// An adapter that hands back what it sends, with the option and without.
TEST(TerminalOnAnEchoingAdapter, TheEchoIsDroppedOnlyWhenAskedAndNamedOtherwise) {
  vuvi::sim::TerminalOptions options;
  options.echo = true;
  vuvi::sim::SimulatedTerminal sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  {
    // The inner block closes this Terminal before the plain one opens the same path, which would
    // otherwise be refused as locked.
    OpenResult opened = Terminal::Open(sim.DevicePath(), OpenOptions{.echo = true});
    ASSERT_TRUE(opened) << opened.error.message;
    EXPECT_TRUE(opened.terminal->Clear().ok());
    KeysReport keys = opened.terminal->ReadKeys();
    EXPECT_TRUE(keys.result.ok()) << keys.result.message();
    const UploadReport upload = opened.terminal->Show(DisplayImage{});
    EXPECT_TRUE(upload.result.ok()) << upload.result.message();
    // The count is the same 33 as without an echo, so dropped echoes are not taken for exchanges.
    EXPECT_EQ(upload.exchanges, 33);
  }
  OpenResult plain = Terminal::Open(sim.DevicePath());
  ASSERT_TRUE(plain) << plain.error.message;
  // Both calls run, in this order, before the loop body starts. They cover a two-byte request and
  // a graphics write of the full 16 bytes.
  for (const Result& result : {plain.terminal->Reset(), plain.terminal->WriteGraphics(std::vector<std::uint8_t>(16, 0xAA))}) {
    EXPECT_EQ(result, Result::InvalidReply(InvalidReason::Echo));
    EXPECT_EQ(result.message(), "invalid reply frame: the adapter echoes what it sends (open the terminal with its echo option to drop it)");
  }
}

}  // namespace
}  // namespace kwelo::testing
