// The termios layer and the whole exchange over a real pseudo-terminal.
#include "link/posix_serial.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "commands/requests.h"
#include "engine/line.h"
#include "tests/support/fake_link.h"
#include "tests/support/pty_peer.h"

namespace vuvi::link {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::PtyPeer;
using Steady = std::chrono::steady_clock;

// The count is cut down to whole milliseconds, which makes lower bounds strict and upper bounds
// lenient: 399.9 ms becomes 399 and fails a check for at least 400 ms, while 299.9 ms becomes 299
// and passes one for less than 300 ms.
std::chrono::milliseconds Since(Steady::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start);
}

// The engine's line over a pseudo-terminal, as the window opens it.
class PtyExchangeTest : public ::testing::Test {
 protected:
  // Declaration order matters here: line is built from serial, clock and the peer's path, so those
  // three come first. Destruction runs backwards, so line goes before the serial system and the
  // far end it was built on.
  PtyPeer peer;
  PosixSerialSystem serial;
  SystemClock clock;
  engine::Line line{serial, clock, peer.path(), testing::WindowOptions()};
  testing::Captions host;

  // Captions are attached before the open, and an open that returns an error ends the test here,
  // so each test body starts with a port that is open.
  void SetUp() override {
    host.Attach(line);
    const auto error = line.Open();
    ASSERT_FALSE(error) << error->message;
  }
};

TEST_F(PtyExchangeTest, RequestArrivesByteExactAndABurstReplyEndsTheWaitAtOnce) {
  // Bytes a cooked tty would mangle or act on, both ways.
  peer.AnswerNextFrame({Bytes("06 00 0D 11 13 7F 76")});
  // The arguments 0A and 0D are line feed and carriage return, which a cooked tty could translate
  // on the way out. The check byte is the XOR of what precedes it: 04 ^ 53 ^ 0A ^ 0D = 50.
  commands::Request request = commands::SetTextCursor(0x0A, 0x0D);
  // One more than the peer sends. The reply's length byte 06 counts the bytes before the check
  // byte, so 7 bytes complete it; a wait that went by the expected count alone would sit on for an
  // eighth.
  request.expected = 8;
  const auto start = Steady::now();
  EXPECT_TRUE(line.Exchange(request).result.ok()) << "complete by its length byte, short of the expected 8";
  EXPECT_LT(Since(start), 300ms);
  EXPECT_EQ(peer.Join(), Bytes("04 53 0A 0D 50"));
  EXPECT_EQ(host.send_caption, "5 Byte: 04 53 0A 0D 50 ");
  EXPECT_EQ(host.receive_caption, "7 Byte: 06 00 0D 11 13 7F 76 ");
}

TEST_F(PtyExchangeTest, ReplyInPiecesIsCollectedAcrossReads) {
  // The first piece already holds the length byte 07, which announces 8 bytes in all. The pieces
  // bring 2 + 3 + 3, so the exchange must keep what it has and read on until the check byte 18 is
  // in.
  peer.AnswerNextFrame({Bytes("07 00"), Bytes("1F 00 00"), Bytes("00 00 18")}, 25ms);
  EXPECT_TRUE(line.Exchange(commands::ReadKeyBuffer()).result.ok());
  EXPECT_EQ(host.receive_caption, "8 Byte: 07 00 1F 00 00 00 00 18 ");
  EXPECT_GE(host.pumps, 3) << "each piece after a gap of more than 4 ms needs a read of its own";
  peer.Join();
}

// A read with nothing arriving lasts about 210 ms, and a new one starts only before 300 ms have
// passed: the first ends near 210, the second near 420, and no third begins. The lower bound of
// 400 ms leaves some slack under that sum.
TEST_F(PtyExchangeTest, SilenceGivesNoReplyAfterTwoReads) {
  const auto start = Steady::now();
  EXPECT_EQ(line.Exchange(commands::ClearScreen()).result, kwelo::Result::NoReply());
  const auto took = Since(start);
  EXPECT_EQ(host.receive_caption, "0 Byte: ");
  EXPECT_EQ(host.pumps, 2);
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 1000ms);
  // Reading the frame afterwards shows that the command did go out, so the missing reply comes
  // from the peer's silence and not from a failed send.
  EXPECT_EQ(peer.ReadFrame(100ms), Bytes("02 43 41"));
}

// The fixture's line has held this device since SetUp, so the refusal must work even within one
// process and through the same serial object.
TEST_F(PtyExchangeTest, AHeldDeviceCannotBeOpenedAgain) {
  OpenResult opened = serial.Open(peer.path());
  EXPECT_EQ(opened.port, nullptr);
  EXPECT_EQ(opened.error, EBUSY);
}

TEST_F(PtyExchangeTest, ReadReturnsAfterTheGapFollowingAByte) {
  // One byte, then silence: the first read must come back 4 ms after the
  // byte, not after its 210 ms total, so three reads start before 300 ms.
  peer.AnswerNextFrame({Bytes("02")});
  // Byte 02 announces three bytes in all, so the reply stays incomplete. Something did arrive,
  // though, so the result is a bad check and not the missing reply that silence gives.
  EXPECT_EQ(line.Exchange(commands::Reset()).result.code(), kResultBadCheck);
  EXPECT_EQ(host.receive_caption, "1 Byte: 02 ");
  // The first read ends near 4 ms, the second near 214 ms, which is still under 300, so a third
  // starts. Had the first lasted its full 210 ms, there would be only two.
  EXPECT_EQ(host.pumps, 3) << "the byte ended the first read early";
}

TEST(PosixSerial, LineSettingsAreRaw8E1WhateverTheDeviceHad) {
  termios dirty{};
  dirty.c_iflag = ~tcflag_t{0};
  dirty.c_oflag = ~tcflag_t{0};
  dirty.c_lflag = ~tcflag_t{0};
  // All control flags are on except the baud bits, since Linux keeps the speed in this same field.
  // The speed is then set to 115200, so finding 9600 below proves it was replaced.
  dirty.c_cflag = static_cast<tcflag_t>(~(CBAUD | CBAUDEX));
  cfsetispeed(&dirty, B115200);
  cfsetospeed(&dirty, B115200);
  auto tio = LineTermios(LineSettings{}, dirty);
  ASSERT_TRUE(tio);

  // CS8 is compared under the whole CSIZE mask because the character size is a field of several
  // bits; the single flags need only be nonzero or zero.
  const std::pair<const char*, bool> flags[] = {
      {"PARENB", tio->c_cflag & PARENB},         {"CS8", (tio->c_cflag & CSIZE) == CS8},
      {"CLOCAL", tio->c_cflag & CLOCAL},         {"CREAD", tio->c_cflag & CREAD},
      {"INPCK", tio->c_iflag & INPCK},           {"no PARODD", !(tio->c_cflag & PARODD)},
      {"no CMSPAR", !(tio->c_cflag & CMSPAR)},   {"no CSTOPB", !(tio->c_cflag & CSTOPB)},
      {"no CRTSCTS", !(tio->c_cflag & CRTSCTS)}, {"HUPCL", tio->c_cflag & HUPCL},
      {"IGNPAR", tio->c_iflag & IGNPAR},         {"no PARMRK", !(tio->c_iflag & PARMRK)},
      {"IGNBRK", tio->c_iflag & IGNBRK},         {"no BRKINT", !(tio->c_iflag & BRKINT)},
      {"no IXON", !(tio->c_iflag & IXON)},       {"no IXOFF", !(tio->c_iflag & IXOFF)},
      {"no IXANY", !(tio->c_iflag & IXANY)},     {"no ICRNL", !(tio->c_iflag & ICRNL)},
      {"no ISTRIP", !(tio->c_iflag & ISTRIP)},   {"no OPOST", !(tio->c_oflag & OPOST)},
      {"no ICANON", !(tio->c_lflag & ICANON)},   {"no ECHO", !(tio->c_lflag & ECHO)},
      {"no ISIG", !(tio->c_lflag & ISIG)},       {"no IEXTEN", !(tio->c_lflag & IEXTEN)},
      {"9600 in", cfgetispeed(&*tio) == B9600},  {"9600 out", cfgetospeed(&*tio) == B9600},
      {"VMIN 0", tio->c_cc[VMIN] == 0},          {"VTIME 0", tio->c_cc[VTIME] == 0},
  };
  // EXPECT rather than ASSERT, so one run names every flag that is wrong.
  for (auto [name, ok] : flags) EXPECT_TRUE(ok) << name;

  // Equal XON and XOFF characters are refused even though flow control stays off in the result.
  LineSettings same_xon;
  same_xon.xoff_char = same_xon.xon_char;
  EXPECT_FALSE(LineTermios(same_xon, dirty));
  // No termios speed constant exists for 9601, and the request is refused rather than rounded to
  // 9600.
  LineSettings odd_baud;
  odd_baud.baud = 9601;
  EXPECT_FALSE(LineTermios(odd_baud, dirty));
}

// No wait of the serial layer is bounded or cut short by a signal: a whole
// exchange over the kernel's calls leaves every signal's handler and the
// thread's signal mask as they were, and sets no timer.
TEST(PosixSerial, AnExchangeTouchesNoSignal) {
  const auto dispositions = [] {
    std::vector<std::pair<void*, int>> all;
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
      // Zeroed because sigaction fails for the signal numbers glibc reserves for itself and then
      // leaves the struct unfilled; without this, the two snapshots could differ by leftover stack
      // contents.
      struct sigaction action {};
      ::sigaction(signal, nullptr, &action);
      all.emplace_back(reinterpret_cast<void*>(action.sa_handler), action.sa_flags);
    }
    return all;
  };
  const auto blocked = [] {
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    // A sigset_t has no equality operator, so the mask is turned into a list of signal numbers. A
    // null new set makes pthread_sigmask only report the mask.
    std::vector<int> signals;
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
      if (sigismember(&mask, signal)) signals.push_back(signal);
    }
    return signals;
  };
  const auto handlers_before = dispositions();
  const auto blocked_before = blocked();
  {
    // The inner scope closes the port and ends the peer before the second snapshots, so opening
    // and closing are covered as well as the exchange.
    PtyPeer peer;
    PosixSerialSystem serial;
    SystemClock clock;
    engine::Line line{serial, clock, peer.path(), testing::WindowOptions()};
    ASSERT_FALSE(line.Open());
    peer.AnswerNextFrame({Bytes("02 00 02")});
    EXPECT_TRUE(line.Exchange(commands::ClearScreen()).result.ok());
    peer.Join();
  }
  EXPECT_EQ(dispositions(), handlers_before);
  EXPECT_EQ(blocked(), blocked_before);
}

TEST(PosixSerial, RefusesWhatIsNotATerminal) {
  PosixSerialSystem serial;
  char path[] = "/tmp/vuvi-not-a-tty-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  OpenResult opened = serial.Open(path);
  EXPECT_EQ(opened.port, nullptr);
  EXPECT_EQ(opened.error, ENOTTY);
  EXPECT_EQ(opened.message, std::string("cannot open ") + path + ": not a serial device");
  ::unlink(path);

  opened = serial.Open("/dev/nonexistent-vuvi-port");
  EXPECT_EQ(opened.port, nullptr);
  EXPECT_NE(opened.message.find("/dev/nonexistent-vuvi-port"), std::string::npos);
  // The permission case is asked for directly, without a real open that fails. Its text must name
  // dialout, the group that owns serial ports on many Linux systems.
  EXPECT_NE(DescribeOpenFailure("/dev/ttyS1", EACCES).find("dialout"), std::string::npos);
}

TEST(PosixSerial, NoLockFileIsLeftBehind) {
  char directory[] = "/tmp/vuvi-locks-XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  // A scope guard that also runs when an ASSERT leaves the test early. It points into the array
  // above, which mkdtemp has filled in with the real name, and being declared before serial it
  // deletes the directory only after serial is gone.
  const std::unique_ptr<char, void (*)(char*)> removed(directory, [](char* path) { std::filesystem::remove_all(path); });
  KernelSystemCalls calls;
  SystemClock clock;
  PosixSerialSystem serial(calls, clock, directory);
  {
    PtyPeer peer;
    OpenResult opened = serial.Open(peer.path());
    ASSERT_NE(opened.port, nullptr) << opened.message;
    // Shows that a lock file exists while the port is open; otherwise the empty directory
    // afterwards would prove nothing.
    EXPECT_FALSE(std::filesystem::is_empty(directory));
  }
  EXPECT_TRUE(std::filesystem::is_empty(directory));
  // A device refused after its claim was staked.
  EXPECT_EQ(serial.Open("/dev/null").error, ENOTTY);
  EXPECT_TRUE(std::filesystem::is_empty(directory));
}

TEST(PosixSerial, NoPortMeansEveryExchangeTimesOutAtTheLimit) {
  PosixSerialSystem serial;
  SystemClock clock;
  engine::Line line{serial, clock, "/dev/nonexistent-vuvi-port", testing::WindowOptions()};
  testing::Captions host;
  host.Attach(line);
  // A true value here is an error: the open has to fail for the rest to mean anything.
  ASSERT_TRUE(line.Open());
  const auto start = Steady::now();
  EXPECT_EQ(line.Exchange(commands::Reset()).result, kwelo::Result::NoReply());
  const auto took = Since(start);
  // With no port there are no 210 ms reads to overrun the limit, so the wait may end at 300 ms
  // instead of near 420. The send caption still shows the frame.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 800ms);
  EXPECT_EQ(host.send_caption, "3 Byte: 02 52 50 ");
  EXPECT_EQ(host.receive_caption, "0 Byte: ");
}

TEST(PosixSerial, HungUpPeerEndsReadsWithoutSpinningForever) {
  // Held by pointer so that the far end can be destroyed while the line is still open.
  auto peer = std::make_unique<PtyPeer>();
  PosixSerialSystem serial;
  SystemClock clock;
  engine::Line line{serial, clock, peer->path(), testing::WindowOptions()};
  ASSERT_FALSE(line.Open());
  peer.reset();  // the far end goes away
  const auto start = Steady::now();
  EXPECT_EQ(line.Exchange(commands::Reset()).result.code(), kResultNoReply);
  // Reads on a hung-up terminal return at once instead of blocking, so it takes the time limit or
  // the hang-up itself to end the wait.
  EXPECT_LT(Since(start), 1500ms);
}

}  // namespace
}  // namespace vuvi::link
