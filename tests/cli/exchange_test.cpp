// vuvictl against a pty peer that answers as scripted, and against the
// simulated terminal: the frames on the line, the trace lines, the stderr
// line and the exit status of each command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "cli/exit_status.h"
#include "sim/simulated_terminal.h"
#include "tests/cli/bitmap_fixtures.h"
#include "tests/cli/run_in_process.h"
#include "tests/support/fake_link.h"
#include "tests/support/pty_peer.h"
#include "tests/support/received_frames.h"

namespace vuvi::cli {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Hex;
using testing::PtyPeer;
using testing::RunCli;

// A whole reply frame: the length 02 counts the two bytes after it, status 00 means accepted, and
// the check is the XOR of what precedes it, 02 ^ 00 = 02.
const std::vector<std::uint8_t> kAccepted{0x02, 0x00, 0x02};

// Builds the part of a trace line after its label. The hex keeps a trailing space, so "02 52 50"
// gives "3 Byte: 02 52 50 "; an empty string stands for nothing received and gives "0 Byte: ".
std::string Trace(const std::string& hex) {
  const auto bytes = Bytes(hex);
  return std::to_string(bytes.size()) + " Byte: " + (hex.empty() ? "" : hex + " ");
}

// The stdout of one exchange without --quiet or --timestamps. Tests compare it whole, so an extra
// line printed by a command makes them fail.
std::string TraceLines(const std::string& sent, const std::string& received) {
  return "Sende: " + Trace(sent) + "\nEmpfangen: " + Trace(received) + "\n";
}

QStringList Words(std::initializer_list<const char*> words) {
  QStringList list;
  for (const char* word : words) list << QString::fromUtf8(word);
  return list;
}

// Runs vuvictl against a pty whose other end a test scripts. The answer has to be set up before
// Run, which returns only when the command has ended; Join afterwards waits for the peer and hands
// back the frame it received.
class PeerTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so no test meets a pty that an earlier one hung
  // up.
  PtyPeer peer;

  // Puts --port ahead of the given arguments, so callers pass only the command and its own
  // options.
  testing::CliRun Run(const QStringList& arguments) { return RunCli(QStringList{"--port", Port()} + arguments); }
  QString Port() const { return QString::fromStdString(peer.path()); }
};

TEST_F(PeerTest, EachCommandSendsItsFrameAndPrintsBothTraces) {
  // More bytes than an int16 holds: 00 01 02 ... FF 00 01 ...
  QString bytes_40000;
  // Two hex digits a byte make one argument of 80,000 characters.
  for (int i = 0; i < 40000; ++i) bytes_40000 += QString::asprintf("%02x", i % 256);
  // The length 12 is 18 in decimal: the command, 16 data bytes and the check. 12 ^ 48 = 5A, and 01
  // to 10 XOR to 10, which gives 4A.
  const char* const sixteen = "12 48 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 4A";
  // The length 10 is 16 in decimal: the command, 14 characters and the check. The final 4F is the
  // XOR and only happens to equal the letter O, so it does not mean that a 15th character was
  // sent.
  const char* const fourteen = "10 50 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F";
  struct Case {
    QStringList arguments;
    const char* frame;
    const char* warning;  // on stderr, for input that is cut
  };
  // A frame is length, command, data and check; the length counts everything after itself. For
  // text-cursor 84 5, 04 counts 53 54 05 06, and 04 ^ 53 ^ 54 ^ 05 = 06.
  const Case cases[] = {
      {Words({"reset"}), "02 52 50", ""},
      {Words({"cls"}), "02 43 41", ""},
      {Words({"video", "normal"}), "03 4D 00 4E", ""},
      {Words({"video", "inverse"}), "03 4D 01 4F", ""},
      {Words({"cursor-style", "off"}), "03 4B 00 48", ""},
      {Words({"cursor-style", "underline"}), "03 4B 80 C8", ""},
      {Words({"cursor-style", "blink"}), "03 4B FF B7", ""},
      {Words({"text-cursor", "0", "0"}), "04 53 00 00 57", ""},
      {Words({"text-cursor", "84", "5"}), "04 53 54 05 06", ""},
      {Words({"graphics-cursor", "0", "0"}), "04 73 00 00 77", ""},
      {Words({"graphics-cursor", "10", "3"}), "04 73 0A 03 7E", ""},
      {Words({"print", "Hallo"}), "07 50 48 61 6C 6C 6F 11", ""},
      {Words({"print", "Größe"}), "07 50 47 72 F6 DF 65 2E", ""},  // Windows-1252 on the line
      {Words({"print", "€uro"}), "06 50 80 75 72 6F BE", ""},
      {Words({"print", ""}), "02 50 52", ""},
      // The 14 are Windows-1252 bytes: 28 bytes of UTF-8 go out whole.
      {Words({"print", "ÄÖÜäöüßÄÖÜäöüß"}), "10 50 C4 D6 DC E4 F6 FC DF C4 D6 DC E4 F6 FC DF 40", ""},
      {Words({"print", "ABCDEFGHIJKLMN"}), fourteen, ""},
      // Letters and accents apart, as macOS writes them: the same bytes, the
      // same count, and only what has no byte named.
      {Words({"print", "Gro\u0308\u00DFe"}), "07 50 47 72 F6 DF 65 2E", ""},
      {Words({"print", "A\u0308O\u0308U\u0308a\u0308o\u0308u\u0308\u00DFA\u0308O\u0308U\u0308a\u0308o\u0308u\u0308\u00DF"}),
       "10 50 C4 D6 DC E4 F6 FC DF C4 D6 DC E4 F6 FC DF 40", ""},
      {Words({"print", "u\u0308x\u0304"}), "05 50 FC 78 3F EE",
       "vuvictl: print: sent as '?', not in the terminal's character set: '\u0304' (U+0304)\n"},
      // No byte for them in the set: each named once, and sent as '?'.
      {Words({"print", "Ω😀Ω"}), "05 50 3F 3F 3F 6A",
       "vuvictl: print: sent as '?', not in the terminal's character set: 'Ω' (U+03A9), '😀' (U+1F600)\n"},
      {QStringList{"print", QString::fromUtf8("a\xFF")}, "04 50 61 3F 0A",
       "vuvictl: print: sent as '?', not in the terminal's character set: invalid UTF-8\n"},
      {Words({"print", "ABCDEFGHIJKLMNO"}), fourteen,
       "vuvictl: print: the text is 15 bytes long, only the first 14 are sent\n"},
      {Words({"print", "ABCDEFGHIJKLMNOPQRST"}), fourteen,
       "vuvictl: print: the text is 20 bytes long, only the first 14 are sent\n"},
      {Words({"graphics", "ff 00 81"}), "05 48 FF 00 81 33", ""},
      {Words({"graphics", "ff", "00", "81"}), "05 48 FF 00 81 33", ""},
      {Words({"graphics", "0102030405060708", "09b7d1f2dedd641d"}), sixteen, ""},
      {Words({"graphics", "0102030405060708", "09b7d1f2dedd641d", "11"}), sixteen,
       "vuvictl: graphics: 17 bytes given, only the first 16 are sent\n"},
      {Words({"graphics", "0102030405060708", "09b7d1f2dedd641d", "11", "12"}), sixteen,
       "vuvictl: graphics: 18 bytes given, only the first 16 are sent\n"},
      {QStringList{"graphics", bytes_40000}, "12 48 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 5A",
       "vuvictl: graphics: 40000 bytes given, only the first 16 are sent\n"},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters, or a failure in the 40,000-byte case would print its whole argument.
    SCOPED_TRACE(c.arguments.join(' ').left(80).toStdString());
    // The outer braces make a list that holds one reply; an empty list is a terminal that stays
    // silent.
    peer.AnswerNextFrame({kAccepted});
    const auto run = Run(c.arguments);
    EXPECT_EQ(Hex(peer.Join()), c.frame);
    // Cut or replaced input only warns: the status still tells whether the terminal accepted what
    // was sent.
    EXPECT_EQ(run.status, kExitAccepted);
    EXPECT_EQ(run.out, TraceLines(c.frame, "02 00 02"));
    EXPECT_EQ(run.err, c.warning);
  }
}

// Every way an exchange can fail here gives the same exit status, so only the stderr line tells
// them apart.
TEST_F(PeerTest, RefusalSilenceAndBadCheckExitOneWithTheirReason) {
  struct Case {
    std::vector<std::vector<std::uint8_t>> reply;
    const char* received;
    const char* reason;
  };
  // The first two replies are well formed, such as 02 ^ AB = A9, and carry a status other than 00.
  // The invalid ones break the check or the length: in 02 00 03 the check should be 02, and in 02
  // 00 the length announces two bytes but one follows.
  const Case cases[] = {
      {{{0x02, 0x07, 0x05}}, "02 07 05", "vuvictl: terminal status 07\n"},
      {{{0x02, 0xAB, 0xA9}}, "02 AB A9", "vuvictl: terminal status AB\n"},
      {{}, "", "vuvictl: no reply within 300 ms\n"},
      {{{0x02, 0x00, 0x03}}, "02 00 03", "vuvictl: invalid reply frame\n"},
      {{{0x02, 0x00}}, "02 00", "vuvictl: invalid reply frame\n"},  // cut short
      {{{0x00}}, "00", "vuvictl: invalid reply frame\n"},          // a lone 00 is no frame
      {{{0x00, 0x00, 0x00, 0x00}}, "00 00 00 00", "vuvictl: invalid reply frame\n"},
      {{{0x02, 0x00, 0x02, 0x02, 0x00, 0x02}}, "02 00 02 02 00 02", "vuvictl: invalid reply frame\n"},  // two run together
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    peer.AnswerNextFrame(c.reply);
    const auto run = Run({"cls"});
    peer.Join();
    EXPECT_EQ(run.status, kExitNotAccepted);
    // The bytes received are traced as they came, even where they form no valid frame.
    EXPECT_EQ(run.out, TraceLines("02 43 41", c.received));
    EXPECT_EQ(run.err, c.reason);
  }
}

// Key bytes come from a whole reply's payload only.
TEST_F(PeerTest, KeysFromAnythingButAWholeFrameAreNotPrinted) {
  struct Case {
    std::vector<std::uint8_t> reply;
    int status;
    const char* out;
  };
  // In 07 00 1C 1B the check fits the bytes that came, 07 ^ 00 ^ 1C = 1B, but 07 announces seven
  // bytes and three follow. Only comparing the length as well keeps 1C from being printed as a
  // key.
  const Case cases[] = {
      {{0x00}, kExitNotAccepted, ""},
      {{0x07, 0x00, 0x1C, 0x1B}, kExitNotAccepted, ""},  // cut short by silence, its last byte the XOR
      {{0x02, 0x00, 0x02}, kExitAccepted, "00 00 00 00 00 \n"},  // no payload: no key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.reply));
    peer.AnswerNextFrame({c.reply});
    // With --quiet the traces are gone, so stdout holds the key line or nothing.
    const auto run = Run({"--quiet", "keys"});
    peer.Join();
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
  }
}

// A hang-up must be told apart from silence: the reason names the device instead of the 300 ms
// time limit.
TEST_F(PeerTest, ADeviceThatHangsUpIsTheReason) {
  peer.AnswerThenHangUp(0, 20ms);
  const auto run = Run({"keys"});
  peer.Join();
  EXPECT_EQ(run.status, kExitNotAccepted);
  // The request went out before the hang-up, so it is traced, followed by a reply of no bytes.
  EXPECT_EQ(run.out, TraceLines("02 54 56", ""));
  EXPECT_EQ(run.err, "vuvictl: device gone (" + peer.path() + " hung up)\n");

  // Commands of several exchanges say it the same way.
  for (const QStringList& arguments : {Words({"text", "Hallo"}), Words({"keys", "--watch"})}) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    // The fixture's pty has already hung up, so each command gets one of its own.
    PtyPeer gone;
    gone.AnswerThenHangUp(0, 20ms);
    const auto multi = RunCli(QStringList{"--quiet", "--port", QString::fromStdString(gone.path())} + arguments);
    gone.Join();
    EXPECT_EQ(multi.status, kExitNotAccepted);
    EXPECT_EQ(multi.err, "vuvictl: device gone (" + gone.path() + " hung up)\n");
  }
}

// A session, even one that keeps going, ends with the line that met the
// hang-up: no later line tries the device again.
TEST_F(PeerTest, ASessionEndsWhereTheDeviceHungUp) {
  testing::BitmapFixtures files;
  // Three commands, so that two lines are left to run when the first one meets the hang-up.
  const auto script = QString::fromStdString(files.SaveBytes("script.txt", "keys\ncls\nreset\n"));
  peer.AnswerThenHangUp(0, 20ms);
  const auto run = Run({"--quiet", "run", "--keep-going", script});
  EXPECT_EQ(Hex(peer.Join()), "02 54 56");
  EXPECT_EQ(run.status, kExitNotAccepted);
  EXPECT_EQ(run.err, "vuvictl: line 1: device gone (" + peer.path() + " hung up)\n");
}

TEST_F(PeerTest, KeysPrintsTheKeyBufferTextOnlyWhenAccepted) {
  // Status 00 and five key bytes, of which one is used; 07 ^ 1F = 18 is the check.
  peer.AnswerNextFrame({{0x07, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x18}});
  auto run = Run({"keys"});
  EXPECT_EQ(Hex(peer.Join()), "02 54 56");
  EXPECT_EQ(run.status, kExitAccepted);
  // Unused places are printed as 00 rather than left out, so the key line has five values whatever
  // was pressed.
  EXPECT_EQ(run.out, TraceLines("02 54 56", "07 00 1F 00 00 00 00 18") + "1F 00 00 00 00 \n");

  peer.AnswerNextFrame({{0x07, 0x00, 0x31, 0x0D, 0xAB, 0x00, 0x00, 0x90}});
  run = Run({"--quiet", "keys"});
  peer.Join();
  EXPECT_EQ(run.out, "31 0D AB 00 00 \n");

  peer.AnswerNextFrame({{0x02, 0x01, 0x03}});
  run = Run({"keys"});
  peer.Join();
  EXPECT_EQ(run.status, kExitNotAccepted);
  // A refused read ends with its trace lines: no key line follows, not even one of zeros.
  EXPECT_EQ(run.out, TraceLines("02 54 56", "02 01 03"));
  EXPECT_EQ(run.err, "vuvictl: terminal status 01\n");

  peer.AnswerNextFrame({});
  run = Run({"--quiet", "keys"});
  peer.Join();
  EXPECT_EQ(run.status, kExitNotAccepted);
  EXPECT_EQ(run.out, "");
  // --quiet silences the traces, not the reason for a failure.
  EXPECT_EQ(run.err, "vuvictl: no reply within 300 ms\n");
}

TEST_F(PeerTest, QuietAndTimestamps) {
  peer.AnswerNextFrame({kAccepted});
  auto run = Run({"--quiet", "reset"});
  peer.Join();
  EXPECT_EQ(run.status, kExitAccepted);
  EXPECT_EQ(run.out, "");

  peer.AnswerNextFrame({kAccepted});
  // The option stands after the command here, while --quiet stood before it: both places are
  // accepted.
  run = Run({"reset", "--timestamps"});  // the in-process clock says 42 ms
  peer.Join();
  EXPECT_EQ(run.out, "[42] Sende: 3 Byte: 02 52 50 \n[42] Empfangen: 3 Byte: 02 00 02 \n");
}

// The upload is 33 exchanges, the cursor command and 32 chunks. Two chunks are refused on the way,
// which must not stop the rest from being sent but must decide the exit status.
TEST_F(PeerTest, ImageHomesTheCursorSendsAllChunksAndFailsIfOneWasRefused) {
  testing::BitmapFixtures files;
  // Opposite corners mark the first and the last bit of the display image, so a lost, swapped or
  // shifted chunk shows.
  QImage picture = testing::WhiteWithBlack(84, 48, QImage::Format_Mono, {{0, 0}, {83, 47}});
  const auto path = files.SaveWithQt("corners.bmp", picture);

  std::vector<std::uint8_t> cursor;
  std::vector<std::vector<std::uint8_t>> frames;
  // Answers on a thread of its own, because Run blocks until each exchange has its reply. An empty
  // read means that no frame came within 2 s; the thread then returns, so the join below cannot
  // hang.
  std::thread terminal([&] {
    cursor = peer.ReadFrame(2s);
    if (cursor.empty()) return;
    peer.Write(kAccepted);
    for (int chunk = 1; chunk <= 32; ++chunk) {
      frames.push_back(peer.ReadFrame(2s));
      if (frames.back().empty()) return;
      // Chunk 5 is refused with status 07 and chunk 9 with 21. The differing codes show which of
      // them is reported.
      if (chunk == 5) {
        peer.Write({0x02, 0x07, 0x05});
      } else if (chunk == 9) {
        peer.Write({0x02, 0x21, 0x23});
      } else {
        peer.Write(kAccepted);
      }
    }
  });
  const auto run = Run({"image", QString::fromStdString(path)});
  // The thread writes cursor and frames without a lock, so they may be read only after this join.
  terminal.join();

  // Wherever the cursor was, the picture lands at 0, 0.
  EXPECT_EQ(cursor, (std::vector<std::uint8_t>{0x04, 0x73, 0x00, 0x00, 0x77}));
  ASSERT_EQ(frames.size(), 32u);
  std::vector<std::uint8_t> image;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const auto& frame = frames[k];
    // 84 x 48 pixels at 8 to a byte are 504 bytes: 31 chunks of 16 make 496, and the last one
    // carries the other 8.
    const std::size_t data = k < 31 ? 16 : 8;
    ASSERT_EQ(frame.size(), data + 3) << k;
    // The length leaves itself out: 16 data bytes give 18, in a frame of 19.
    EXPECT_EQ(frame[0], data + 2);
    EXPECT_EQ(frame[1], 'H');
    // Drops the length and command in front and the check at the end, so the chunks join into the
    // plain display image.
    image.insert(image.end(), frame.begin() + 2, frame.end() - 1);
  }
  // A byte holds 8 pixels of one column, the top one in bit 0. Pixel (x, y) is in byte y / 8 * 84
  // + x, bit y % 8: (0, 0) is byte 0, bit 0, and (83, 47) is byte 5 * 84 + 83 = 503, bit 7.
  std::vector<std::uint8_t> expected(504, 0);
  expected[0] = 0x01;
  expected[503] = 0x80;
  EXPECT_EQ(image, expected);

  EXPECT_EQ(run.status, kExitNotAccepted);
  // 33 exchanges with two trace lines each.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 66);
  // The last chunk's frame: 8 data bytes with length, command and check make 11, and the length 0A
  // counts 10 of them.
  EXPECT_NE(run.out.find("Sende: 11 Byte: 0A 48 "), std::string::npos);
  // The first failed chunk's reason, as for any other command.
  EXPECT_EQ(run.err, "vuvictl: terminal status 07\n");
}

TEST(Port, CannotBeOpenedExitsThree) {
  auto run = RunCli({"--port", "/dev/nonexistent", "reset"});
  EXPECT_EQ(run.status, kExitPort);
  EXPECT_EQ(run.err, "vuvictl: cannot open /dev/nonexistent: No such file or directory\n");
  EXPECT_EQ(run.out, "");

  // This path exists and can be opened, so the refusal has to come from finding that it is no
  // serial device.
  run = RunCli({"--port", "/dev/null", "keys"});  // not a serial port
  EXPECT_EQ(run.status, kExitPort);
  EXPECT_EQ(run.err, "vuvictl: cannot open /dev/null: not a serial device\n");
}

TEST(Port, EnvironmentNamesThePortUnlessTheOptionDoes) {
  const cli::Environment environment{"/dev/nonexistent-from-env"};
  auto run = RunCli({"reset"}, environment);
  EXPECT_EQ(run.status, kExitPort);
  EXPECT_NE(run.err.find("/dev/nonexistent-from-env"), std::string::npos) << run.err;

  PtyPeer peer;
  peer.AnswerNextFrame({kAccepted});
  // The environment still names a port that cannot be opened, so the frame reaching the peer
  // proves that the option won.
  run = RunCli({"--port", QString::fromStdString(peer.path()), "reset"}, environment);
  EXPECT_EQ(Hex(peer.Join()), "02 52 50");
  EXPECT_EQ(run.status, kExitAccepted);
}

// Runs vuvictl against the simulated terminal, which keeps its state, its keys and a record of
// frames from one Run to the next within a test.
class SimulatorTest : public ::testing::Test {
 protected:
  // The terminal has to be started before Run asks for its device path. A fatal failure in SetUp
  // makes googletest skip the test body.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(terminal.Start(&error)) << error;
  }
  testing::CliRun Run(const QStringList& arguments) {
    return RunCli(QStringList{"--port", QString::fromStdString(terminal.DevicePath())} + arguments);
  }
  std::vector<std::string> ReceivedFrames() const { return testing::ReceivedHex(terminal); }

  sim::SimulatedTerminal terminal;
};

TEST_F(SimulatorTest, CommandsTakeEffectOnTheTerminal) {
  EXPECT_EQ(Run({"video", "inverse"}).status, kExitAccepted);
  EXPECT_EQ(Run({"cursor-style", "blink"}).status, kExitAccepted);
  EXPECT_EQ(Run({"text-cursor", "12", "2"}).status, kExitAccepted);
  EXPECT_EQ(Run({"graphics-cursor", "7", "4"}).status, kExitAccepted);
  // Read once after all four commands: each was a separate run, so the later ones must have left
  // the earlier settings alone.
  const auto lcd = terminal.Lcd();
  EXPECT_TRUE(lcd.inverse);
  EXPECT_EQ(lcd.cursor_style, 0xFF);
  EXPECT_EQ(std::tie(lcd.text_x, lcd.text_y, lcd.graphics_x, lcd.graphics_y), std::make_tuple(12, 2, 7, 4));
  EXPECT_EQ(ReceivedFrames(),
            (std::vector<std::string>{"03 4D 01 4F", "03 4B FF B7", "04 53 0C 02 59", "04 73 07 04 74"}));
}

TEST_F(SimulatorTest, KeysReadsWhatWasPressed) {
  ASSERT_TRUE(terminal.PressKey(0x1F));
  ASSERT_TRUE(terminal.PressKey('5'));
  const auto run = Run({"--quiet", "keys"});
  EXPECT_EQ(run.status, kExitAccepted);
  // Keys come out in the order they were pressed, '5' as its code 35, and the three free places as
  // 00.
  EXPECT_EQ(run.out, "1F 35 00 00 00 \n");
}

TEST_F(SimulatorTest, ImageLandsOnTheLcdWithProgressOnlyForATerminal) {
  testing::BitmapFixtures files;
  QImage picture(84, 48, QImage::Format_RGB888);
  picture.fill(Qt::white);
  // The diagonal crosses all six rows of bytes and uses every bit position, so a wrong bit order
  // or a swapped chunk moves a pixel.
  for (int i = 0; i < 48; ++i) picture.setPixel(i, i, qRgb(0, 0, 0));  // a diagonal
  const auto path = QString::fromStdString(files.SaveWithQt("diagonal.bmp", picture));

  auto run = Run({"--quiet", "image", path});
  EXPECT_EQ(run.status, kExitAccepted);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");  // stderr is no terminal here: no progress bar
  auto lcd = terminal.Lcd();
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 84; ++x) ASSERT_EQ(lcd.Pixel(x, y), x == y) << x << "," << y;
  }
  EXPECT_EQ(ReceivedFrames().size(), 33u);

  run = RunCli({"--port", QString::fromStdString(terminal.DevicePath()), "image", path}, {}, /*err_is_terminal=*/true);
  EXPECT_EQ(run.status, kExitAccepted);
  // The bar has 32 cells, one for each chunk; the count is padded to two places so that the line
  // keeps its width.
  const std::string first = "\rUpload [#" + std::string(31, ' ') + "]  1/32";
  // Each update starts with a carriage return and overwrites the one before; the newline comes
  // only with the last.
  const std::string last = "\rUpload [" + std::string(32, '#') + "] 32/32\n";
  EXPECT_NE(run.err.find(first), std::string::npos) << run.err;
  // Guards the subtraction below: both sizes are unsigned, so a shorter stderr would wrap to a
  // huge position.
  ASSERT_GE(run.err.size(), last.size());
  EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last);
}

// A signal is noted, not obeyed at once: the exchange under way is finished,
// `image` sends no further chunk, the bar's line is ended, and how far the
// upload got is said.
TEST_F(SimulatorTest, AnInterruptionEndsTheRunAfterTheExchangeUnderWay) {
  testing::BitmapFixtures files;
  const auto path = QString::fromStdString(
      files.SaveWithQt("dot.bmp", testing::WhiteWithBlack(84, 48, QImage::Format_Mono, {{0, 0}})));
  const QStringList port{"--port", QString::fromStdString(terminal.DevicePath())};
  // Makes the stop condition handed to RunCli: true once the terminal has recorded that many
  // frames. count is captured by value because the returned function outlives this call.
  auto after_frames = [&](std::size_t count) { return [this, count] { return ReceivedFrames().size() >= count; }; };

  // The cursor command and five chunks.
  auto run = RunCli(port + QStringList{"image", path}, {}, /*err_is_terminal=*/true, after_frames(6));
  EXPECT_EQ(run.status, kExitInterrupted);
  EXPECT_EQ(ReceivedFrames().size(), 6u);
  // Six exchanges with both trace lines each: the reply to the last frame was still awaited and
  // traced.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 12);
  const std::string five =
      "\rUpload [#####" + std::string(27, ' ') + "]  5/32\nvuvictl: stopped after 6 of the upload's 33 exchanges\n";
  ASSERT_GE(run.err.size(), five.size());
  EXPECT_EQ(run.err.substr(run.err.size() - five.size()), five);

  // Without this the six frames recorded above would meet after_frames(1) at once, and cls would
  // be stopped before sending.
  terminal.ClearRecords();
  run = RunCli(port + QStringList{"cls"}, {}, false, after_frames(1));
  // The single exchange was completed and traced, yet the status still reports the interruption.
  EXPECT_EQ(run.status, kExitInterrupted);
  EXPECT_EQ(run.out, TraceLines("02 43 41", "02 00 02"));
  EXPECT_EQ(run.err, "");

  // Before the port is opened: nothing goes out.
  terminal.ClearRecords();
  run = RunCli(port + QStringList{"reset"}, {}, false, [] { return true; });
  EXPECT_EQ(run.status, kExitInterrupted);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReceivedFrames().size(), 0u);
}

TEST_F(SimulatorTest, FaultsOnTheLineBecomeExitOne) {
  std::string error;
  // The numbers count exchanges from 1, so the commands below must run in this order, one exchange
  // each.
  ASSERT_TRUE(terminal.SetFaults("1:status=07,2:noreply,3:badcheck", &error)) << error;
  const std::pair<const char*, const char*> cases[] = {{"reset", "vuvictl: terminal status 07\n"},
                                                       {"cls", "vuvictl: no reply within 300 ms\n"},
                                                       {"keys", "vuvictl: invalid reply frame\n"}};
  for (const auto& [command, reason] : cases) {
    const auto run = Run({command});
    EXPECT_EQ(run.status, kExitNotAccepted) << command;
    EXPECT_EQ(run.err, reason);
  }
  // The fourth exchange has no fault set: the failures before it leave nothing behind that spoils
  // a later command.
  EXPECT_EQ(Run({"reset"}).status, kExitAccepted);
}

TEST(Simulate, RunsAgainstATerminalOfItsOwn) {
  auto run = RunCli({"--simulate", "reset"});
  EXPECT_EQ(run.status, kExitAccepted);
  EXPECT_EQ(run.out, TraceLines("02 52 50", "02 00 02"));
  EXPECT_EQ(run.err, "");

  // The environment names a port that cannot be opened, so success shows that --simulate does not
  // use it. No key was pressed in the new terminal, hence five zeros.
  run = RunCli({"--simulate", "--quiet", "keys"}, cli::Environment{"/dev/nonexistent"});
  EXPECT_EQ(run.status, kExitAccepted);
  EXPECT_EQ(run.out, "00 00 00 00 00 \n");
}

}  // namespace
}  // namespace vuvi::cli

namespace vuvi::cli {
namespace {

// The default port missing, or a ttyS without a UART behind it: the user
// learns how to name another one, also where VUVI_PORT is set but empty
// (which leaves the default). An explicit --port keeps the plain line.
TEST(DefaultPort, ItsAbsenceNamesTheWaysToChooseAnother) {
  // Probes the port as it is on this machine. O_NONBLOCK keeps the open from waiting for a
  // carrier, and O_NOCTTY keeps the port from becoming the controlling terminal.
  const int fd = ::open("/dev/ttyS1", O_RDWR | O_NOCTTY | O_NONBLOCK);
  // Saved at once, since the close and other library calls may overwrite errno.
  const int error = errno;
  if (fd >= 0) ::close(fd);
  // Goes on only if the open failed in one of the ways that mean no device; with a working port
  // the commands below would send to real hardware.
  if (fd >= 0 || (error != ENOENT && error != EIO && error != ENXIO)) {
    GTEST_SKIP() << "/dev/ttyS1 opens here (or fails otherwise): no absent default port to test";
  }
  for (const std::optional<std::string>& vuvi_port : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(vuvi_port ? "VUVI_PORT empty" : "VUVI_PORT unset");
    cli::Environment environment;
    environment.vuvi_port = vuvi_port;
    const auto run = RunCli({"cls"}, environment);
    EXPECT_EQ(run.status, kExitPort);
    EXPECT_NE(run.err.find("vuvictl: /dev/ttyS1 (the default port) "), std::string::npos) << run.err;
    for (const char* named : {"--port DEVICE", "VUVI_PORT", "'vuvictl ports'"}) {
      EXPECT_NE(run.err.find(named), std::string::npos) << named << " in " << run.err;
    }
  }
  auto run = RunCli({"--port", "/dev/ttyS1", "cls"});
  EXPECT_EQ(run.status, kExitPort);
  // The hint about VUVI_PORT belongs to the default only: a user who named this same path has
  // already chosen.
  EXPECT_EQ(run.err.find("VUVI_PORT"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace vuvi::cli

namespace vuvi::cli {
namespace {

// An adapter that hands back what it sends: --echo drops the echo; without
// it the echoed request is named, not read as the terminal's status.
TEST(EchoingAdapter, EchoDropsItAndWithoutItTheReplyIsNamedAsAnEcho) {
  // The simulated terminal plays the adapter: it returns each request on the line ahead of its own
  // reply.
  sim::TerminalOptions options;
  options.echo = true;
  sim::SimulatedTerminal terminal(options);
  std::string error;
  ASSERT_TRUE(terminal.Start(&error)) << error;
  const QStringList port{"--port", QString::fromStdString(terminal.DevicePath())};

  auto run = RunCli(port + QStringList{"--echo", "cls"});
  EXPECT_EQ(run.status, kExitAccepted) << run.err;
  // The trace leaves the echo out too, so the output equals that of an adapter that does not echo.
  EXPECT_EQ(run.out, TraceLines("02 43 41", "02 00 02"));
  run = RunCli(port + QStringList{"keys", "--echo"});
  EXPECT_EQ(run.status, kExitAccepted) << run.err;

  run = RunCli(port + QStringList{"cls"});
  EXPECT_EQ(run.status, kExitNotAccepted);
  // The reply may have come in the same read as the echo.
  EXPECT_EQ(run.out.rfind("Sende: 3 Byte: 02 43 41 \nEmpfangen: ", 0), 0u) << run.out;
  // First and last occurrence differ, so the request's bytes appear twice: as sent, and again
  // among those received.
  EXPECT_NE(run.out.find("Byte: 02 43 41 "), run.out.rfind("Byte: 02 43 41 ")) << run.out;
  EXPECT_EQ(run.err, "vuvictl: invalid reply frame: the adapter echoes what it sends; use --echo\n");

  // Here the terminal is the command's own, and adding --echo must not make the exchange fail.
  run = RunCli({"--simulate", "--echo", "--quiet", "print", "Hallo"});
  EXPECT_EQ(run.status, kExitAccepted) << run.err;
}

}  // namespace
}  // namespace vuvi::cli
