// Sessions (`vuvictl run`) in-process against the simulated terminal on a
// pty: how lines are read and split, what goes on the line for each, how a
// session ends, and what it remembers of the screen.
#include "cli/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QPainter>
#include <QTemporaryDir>
#include <filesystem>
#include <thread>

#include "cli/exit_status.h"
#include "cli/shell_words.h"
#include "kwelo/picture.h"
#include "sim/simulated_terminal.h"
#include "tests/cli/bitmap_fixtures.h"
#include "tests/cli/run_in_process.h"
#include "tests/support/fake_link.h"
#include "tests/support/pty_peer.h"
#include "tests/support/received_frames.h"

namespace vuvi::cli {
namespace {

using testing::Hex;

TEST(ShellWords, SplitLikeTheShell) {
  using Words = std::vector<std::string>;
  const std::pair<const char*, Words> cases[] = {
      {"print Hallo", {"print", "Hallo"}},
      {"  text\t--row 2   'a  b'  ", {"text", "--row", "2", "a  b"}},
      {R"(print "Hallo Welt")", {"print", "Hallo Welt"}},
      {R"(print "say \"hi\" \\ \$HOME \n")", {"print", R"(say "hi" \ $HOME \n)"}},
      {R"(print 'it''s' "x"y'z')", {"print", "its", "xyz"}},
      {R"(print a\ b\#c \')", {"print", "a b#c", "'"}},
      {R"(print "" '')", {"print", "", ""}},
      {"print $HOME *.bmp ~ a|b;c >x", {"print", "$HOME", "*.bmp", "~", "a|b;c", ">x"}},
      {"cls # clear first", {"cls"}},
      {"print a#b '#' #c", {"print", "a#b", "#"}},
      {"# only a comment", {}},
      {"", {}},
      {"   \r", {}},
  };
  for (const auto& [line, words] : cases) {
    std::string error;
    EXPECT_EQ(SplitShellWords(line, &error), words) << line << ": " << error;
  }
  for (const auto& [line, reason] :
       {std::pair{R"(print "Hallo)", "a \" that is not closed"}, std::pair{"print 'Hallo", "a ' that is not closed"},
        std::pair{"print Hallo\\", "a backslash at the end"}}) {
    std::string error;
    EXPECT_FALSE(SplitShellWords(line, &error)) << line;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
}

TEST(SessionLine, CommandsAsOnTheCommandLineButNoPortNoSessionInASession) {
  const std::pair<const char*, const char*> malformed[] = {
      {"frob", "unknown command 'frob'"},
      {"print \"Hallo", "not closed"},
      {"text-cursor 85 0", "X must be a number from 0 to 84"},
      {"run other.txt", "a session cannot start another one"},
      {"reset --port /dev/ttyUSB0", "--port goes on the command line of run"},
      {"--simulate reset", "--simulate goes on the command line of run"},
      {"help bogus", "help: unknown command 'bogus'"},
  };
  for (const auto& [text, message] : malformed) {
    const SessionLine line = ParseSessionLine(text);
    EXPECT_EQ(line.kind, SessionLine::Kind::Malformed) << text;
    EXPECT_NE(line.message.find(message), std::string::npos) << line.message;
  }
  EXPECT_EQ(ParseSessionLine("  # nothing").kind, SessionLine::Kind::Blank);
  for (const auto& [text, kind] : {std::pair{"help", SessionLine::Kind::Help}, std::pair{"exit", SessionLine::Kind::End},
                                   std::pair{" quit # done", SessionLine::Kind::End},
                                   std::pair{"exit now", SessionLine::Kind::Malformed}}) {
    EXPECT_EQ(ParseSessionLine(text).kind, kind) << text;
  }
  // A command's own help, as on the command line.
  const SessionLine help = ParseSessionLine("help pack");
  ASSERT_EQ(help.kind, SessionLine::Kind::Command) << help.message;
  EXPECT_EQ(help.parsed.kind, ParsedCommandLine::Kind::Help);
  EXPECT_NE(help.parsed.message.find("--format <FORMAT>"), std::string::npos) << help.parsed.message;
  const SessionLine image = ParseSessionLine("image --changed 'status page.bmp' --quiet");
  ASSERT_EQ(image.kind, SessionLine::Kind::Command) << image.message;
  EXPECT_TRUE(image.parsed.invocation.changed);
  EXPECT_TRUE(image.parsed.invocation.quiet);
  EXPECT_EQ(image.parsed.invocation.file, "status page.bmp");
}

std::string Trace(const std::string& hex) {
  return std::to_string(testing::Bytes(hex).size()) + " Byte: " + hex + " ";
}

// "07 50 61" with its check byte.
std::string Frame(const std::string& hex) {
  return testing::FrameHex(testing::Bytes(hex));
}

std::string Traces(const std::string& sent, const std::string& received = "02 00 02") {
  return "Sende: " + Trace(sent) + "\nEmpfangen: " + Trace(received) + "\n";
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(terminal.Start(&error)) << error;
  }

  // vuvictl with its standard input a pipe that brings input, then ends.
  testing::CliRun Run(QStringList arguments, const std::string& input = "") {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
      ::close(fds[1]);
    });
    std::ostringstream out, err;
    const Console console{out, err, false, [](auto) { return std::int64_t{42}; }, {}, fds[0]};
    arguments = QStringList{"vuvictl", "--port", QString::fromStdString(terminal.DevicePath())} + arguments;
    testing::CliRun run;
    run.status = RunVuvictl(arguments, {}, console);
    ::close(fds[0]);  // a session that stopped early leaves the writer to fail
    writer.join();
    run.out = out.str();
    run.err = err.str();
    return run;
  }
  QString Script(const std::string& text) {
    return QString::fromStdString(files.SaveBytes("script.txt", QByteArray::fromStdString(text)));
  }
  std::vector<std::string> Received() {
    auto frames = testing::ReceivedHex(terminal);
    terminal.ClearRecords();
    return frames;
  }

  sim::SimulatedTerminal terminal;
  testing::BitmapFixtures files;
};

TEST_F(SessionTest, EveryLineOfAScriptGoesOverTheOnePort) {
  const auto run = Run({"run", Script("\xEF\xBB\xBF# status page, saved with a byte order mark\n"
                                      "cls\n"
                                      "text --row 1 \"Hallo Welt\"   # a comment after it\n"
                                      "   \n"
                                      "print 'a # b'\r\n"
                                      "reset --timestamps\n"
                                      "keys --quiet\n"
                                      "video inverse")});  // the last line has no line feed
  EXPECT_EQ(run.status, kExitAccepted) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string hallo = Frame("10 50 48 61 6C 6C 6F 20 57 65 6C 74 20 20 20 20"),
                    hash = Frame("07 50 61 20 23 20 62");
  EXPECT_EQ(Received(), (std::vector<std::string>{"02 43 41", "04 53 00 01 56", hallo, hash, "02 52 50", "02 54 56",
                                                  "03 4D 01 4F"}));
  EXPECT_EQ(run.out, Traces("02 43 41") + Traces("04 53 00 01 56") + Traces(hallo) + Traces(hash) +
                         "[42] Sende: 3 Byte: 02 52 50 \n[42] Empfangen: 3 Byte: 02 00 02 \n" + "00 00 00 00 00 \n" +
                         Traces("03 4D 01 4F"));
  EXPECT_TRUE(terminal.Lcd().inverse);
}

TEST_F(SessionTest, StopsAtTheFirstFailedLineAndNamesIt) {
  std::string error;
  ASSERT_TRUE(terminal.SetFaults("3:status=07", &error)) << error;
  const std::string script = "cls\n# comment\nreset\nprint x\nvideo normal\n";
  auto run = Run({"--quiet", "run", "-"}, script);
  EXPECT_EQ(run.status, kExitNotAccepted);
  EXPECT_EQ(run.err, "vuvictl: line 4: terminal status 07\n");
  EXPECT_EQ(Received().size(), 3u);

  // Going on: every line runs, each failure is named, the first one's status
  // is the session's.
  ASSERT_TRUE(terminal.SetFaults("2:status=07,3:noreply", &error)) << error;
  run = Run({"--quiet", "run", "--keep-going", "-"}, "cls\nfrob\nreset\nprint ABCDEFGHIJKLMNOΩ\nkeys\nvideo normal\n");
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err,
            "vuvictl: line 2: unknown command 'frob'\n"
            "vuvictl: line 3: terminal status 07\n"
            "vuvictl: line 4: print: sent as '?', not in the terminal's character set: 'Ω' (U+03A9)\n"
            "vuvictl: line 4: print: the text is 16 bytes long, only the first 14 are sent\n"
            "vuvictl: line 4: no reply within 300 ms\n");
  EXPECT_EQ(run.out, "00 00 00 00 00 \n");
  EXPECT_EQ(Received().size(), 5u);
}

TEST_F(SessionTest, AMalformedLineOfAFileStopsTheWholeScriptBeforeAnythingIsSent) {
  const std::string script = "cls\nprint \"Hallo\nrun other.txt\nvideo normal\nimage --changed gone.bmp\n";
  auto run = Run({"run", Script(script)});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err,
            "vuvictl: line 2: a \" that is not closed\n"
            "vuvictl: line 3: run: a session cannot start another one\n"
            "vuvictl: nothing was sent\n");
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Received().empty());

  // From a pipe the lines are run as they come: up to the malformed one,
  // which sends nothing.
  run = Run({"--quiet", "run"}, script);
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err, "vuvictl: line 2: a \" that is not closed\n");
  EXPECT_EQ(Received(), std::vector<std::string>{"02 43 41"});

  // A picture that cannot be read is found only when its line comes.
  run = Run({"--quiet", "run", Script("cls\nimage --changed " + files.Path("gone.bmp") + "\ncls\n")});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_NE(run.err.find("vuvictl: line 2: " + files.Path("gone.bmp") + ": cannot open"), std::string::npos) << run.err;
  EXPECT_EQ(Received().size(), 1u);

  const std::string long_line = "print " + std::string(LineReader::kMaxLine, 'x') + "\ncls\n# " +
                                std::string(LineReader::kMaxLine - 2, 'x') + "\n";
  run = Run({"--quiet", "run", "--keep-going"}, long_line);
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err, "vuvictl: line 1: longer than 65536 bytes\n");
  EXPECT_EQ(Received(), std::vector<std::string>{"02 43 41"});
}

// From a pipe or a file, as at a terminal: help lists the commands, exit
// ends the session; a picture from standard input cannot come where the
// lines come from, and that line fails as a mistyped one does.
TEST_F(SessionTest, HelpExitAndAPictureFromTheSessionsOwnInput) {
  auto run = Run({"--quiet", "run", "-"}, "help\ncls\nexit\nreset\n");
  EXPECT_EQ(run.status, kExitAccepted) << run.err;
  EXPECT_TRUE(run.out.starts_with("One command a line, as on vuvictl's command line")) << run.out;
  EXPECT_NE(run.out.find("  text-cursor X Y"), std::string::npos) << run.out;
  EXPECT_EQ(Received(), std::vector<std::string>{"02 43 41"});

  run = Run({"--quiet", "run", "-"}, "cls\nimage - --fit\nreset\n");
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err,
            "vuvictl: line 2: image: standard input brings the session's lines, not a picture; name the picture's "
            "file\n");
  EXPECT_EQ(Received(), std::vector<std::string>{"02 43 41"});
}

// Ctrl-C while the session waits for its next line (the stop is seen only
// after the cls line, during the wait): the wait ends, not only once another
// line comes.
TEST_F(SessionTest, AStopWhileWaitingForALineEndsTheSession) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "cls\n", 4), 4);
  std::ostringstream out, err;
  const Console console{out,
                        err,
                        false,
                        [](auto) { return std::int64_t{42}; },
                        [this, asks = 0]() mutable { return terminal.FramesReceived() >= 1 && ++asks > 3; },
                        fds[0]};
  const int status =
      RunVuvictl({"vuvictl", "--port", QString::fromStdString(terminal.DevicePath()), "--quiet", "run"}, {}, console);
  ::close(fds[0]);
  ::close(fds[1]);  // still open until here: no end of input came
  EXPECT_EQ(status, kExitInterrupted);
  EXPECT_EQ(terminal.FramesReceived(), 1u);
  EXPECT_EQ(err.str(), "");
}

// A status page: a value in 8 x 8 digits drawn by hand, in a frame or not.
QImage StatusPage(const char* value, int y, bool framed = true) {
  QImage page(84, 48, QImage::Format_RGB888);
  page.fill(Qt::white);
  if (framed) {
    QPainter painter(&page);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 83, 47);
  }
  for (int i = 0; value[i]; ++i) {
    // Each digit a different 8 x 8 pattern: its bits set by its value.
    const int digit = value[i] - '0';
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col)
        if (((row * 8 + col) * (digit + 3)) % 7 < 3) page.setPixel(20 + 10 * i + col, y + row, qRgb(0, 0, 0));
  }
  return page;
}

TEST_F(SessionTest, ImageChangedSendsOnlyWhatDiffersFromTheLastPicture) {
  const QImage first = StatusPage("215", 16), second = StatusPage("216", 16);
  const QImage unframed = StatusPage("216", 16, false);
  const auto first_path = files.SaveWithQt("first.bmp", first);
  const auto second_path = files.SaveWithQt("second.bmp", second);
  const auto unframed_path = files.SaveWithQt("unframed.bmp", unframed);
  const auto packed = [](const std::string& path) { return *kwelo::PackFile(path).image; };

  const auto run = Run({"--quiet", "run", "-"}, "image --changed " + first_path + "\n" +       // nothing known yet
                                                    "image --changed " + second_path + "\n" +  // one digit
                                                    "image --changed " + second_path + "\n" +  // nothing
                                                    "image " + first_path + "\n" +             // the whole
                                                    "cls\n" +                                  // known blank
                                                    "image --changed " + unframed_path + "\n");
  EXPECT_EQ(run.status, kExitAccepted) << run.err;
  const auto frames = Received();
  ASSERT_GT(frames.size(), 33u + 2 + 33 + 1);
  EXPECT_EQ(frames[0], "04 73 00 00 77");
  // The last digit: columns 40 to 47 of bank 2, behind their cursor command.
  EXPECT_EQ(frames[33], "04 73 28 02 5D");
  std::vector<std::uint8_t> digit{0x0A, 'H'};
  for (int c = 40; c < 48; ++c) digit.push_back(packed(second_path)[static_cast<std::size_t>(2 * 84 + c)]);
  digit.push_back(link::CheckByte(digit, digit.size()));
  EXPECT_EQ(frames[34], Hex(digit));
  // The plain upload after the runs first puts the cursor back.
  EXPECT_EQ(frames[35], "04 73 00 00 77");
  EXPECT_EQ(frames[36].substr(0, 5), "12 48");
  EXPECT_EQ(frames[68], "02 43 41");
  // After CLS only the black bytes go: the digits, in one run of 28 bytes.
  EXPECT_EQ(frames.size(), 69u + 3);
  EXPECT_EQ(frames[69], Frame("04 73 14 02"));
  EXPECT_EQ(terminal.Lcd().image, packed(unframed_path));
}

// Ctrl-C during a line's upload or update: the line says how far it got.
TEST_F(SessionTest, AStopDuringAPictureSaysHowManyExchangesWentOut) {
  const auto path = files.SaveWithQt("page.bmp", StatusPage("216", 16, false));
  struct Case {
    std::string script;
    std::size_t stop_after;  // frames
    const char* err;
  };
  const Case cases[] = {
      {"image " + path + "\n", 6, "vuvictl: line 1: stopped after 6 of the upload's 33 exchanges\n"},
      // After CLS only the digits go: a cursor command and two frames.
      {"cls\nimage --changed " + path + "\n", 3, "vuvictl: line 2: stopped after 2 exchanges of the update\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const std::size_t before = terminal.FramesReceived();
    std::ostringstream out, err;
    const Console console{out,
                          err,
                          false,
                          [](auto) { return std::int64_t{42}; },
                          [&] { return terminal.FramesReceived() - before >= c.stop_after; }};
    const int status = RunVuvictl(
        {"vuvictl", "--port", QString::fromStdString(terminal.DevicePath()), "--quiet", "run", Script(c.script)}, {},
        console);
    EXPECT_EQ(status, kExitInterrupted);
    EXPECT_EQ(terminal.FramesReceived() - before, c.stop_after);
    EXPECT_EQ(err.str(), c.err);
  }
}

TEST_F(SessionTest, TextLaysOutRowsAndCutsAtTheLastRow) {
  auto run = Run({"--quiet", "text", "--clear", "--row", "4", "Temperatur 21.5 Grad\\nLuft 40 %"});
  EXPECT_EQ(run.status, kExitAccepted);
  EXPECT_EQ(run.err, "vuvictl: text: 1 row does not fit below row 5 and is left out\n");
  EXPECT_EQ(Received(),
            (std::vector<std::string>{"02 43 41", "04 53 00 04 53", Frame("0C 50 54 65 6D 70 65 72 61 74 75 72"),
                                      "04 53 00 05 52", Frame("0B 50 32 31 2E 35 20 47 72 61 64")}));

  // Without --clear each row is written whole, so it replaces the old one.
  std::string error;
  ASSERT_TRUE(terminal.SetFaults("4:status=07", &error)) << error;
  run = Run({"--quiet", "text", "eins\\nzwei\\ndrei"});
  EXPECT_EQ(run.status, kExitNotAccepted);
  EXPECT_EQ(run.err, "vuvictl: terminal status 07\n");
  EXPECT_EQ(Received(),
            (std::vector<std::string>{"04 53 00 00 57", Frame("10 50 65 69 6E 73 20 20 20 20 20 20 20 20 20 20"),
                                      "04 53 00 01 56", Frame("10 50 7A 77 65 69 20 20 20 20 20 20 20 20 20 20")}));
}

// Characters without a byte in the set are named as print names them,
// alone and on a session's line.
TEST_F(SessionTest, TextNamesWhatGoesAsQuestionMarks) {
  auto run = Run({"--quiet", "text", "Привет"});
  EXPECT_EQ(run.status, kExitAccepted);
  EXPECT_EQ(run.err,
            "vuvictl: text: sent as '?', not in the terminal's character set: 'П' (U+041F), 'р' (U+0440), "
            "'и' (U+0438), 'в' (U+0432), 'е' (U+0435), 'т' (U+0442)\n");
  EXPECT_EQ(Received()[1], Frame("10 50 3F 3F 3F 3F 3F 3F 20 20 20 20 20 20 20 20"));

  run = Run({"--quiet", "run", "-"}, "cls\ntext --row 2 \"21 °C Ω\"\n");
  EXPECT_EQ(run.status, kExitAccepted);
  EXPECT_EQ(run.err, "vuvictl: line 2: text: sent as '?', not in the terminal's character set: 'Ω' (U+03A9)\n");
}

TEST_F(SessionTest, KeysWatchPrintsKeysAsThePadIsPressed) {
  ASSERT_TRUE(terminal.PressKey('5'));
  ASSERT_TRUE(terminal.PressKey(0x1E));
  std::size_t polls_seen = 0;
  // Asked between polls: presses keys while the watch runs, then stops it.
  auto script = [&] {
    const std::size_t polls = terminal.FramesReceived();
    if (polls == 3 && polls_seen < 3) {
      EXPECT_TRUE(terminal.PressKey(0x0D));
    }
    polls_seen = polls;
    return polls >= 6;
  };
  const auto run =
      testing::RunCli({"--port", QString::fromStdString(terminal.DevicePath()), "keys", "--watch", "--interval", "10"},
                      {}, false, script);
  EXPECT_EQ(run.status, kExitInterrupted);
  EXPECT_EQ(run.out, "35\n1E\n0D\n");
  EXPECT_EQ(run.err, "");

  // The terminal stops answering: the watch ends with the reason.
  std::string error;
  ASSERT_TRUE(terminal.SetFaults("3-:noreply", &error)) << error;
  const auto silent = testing::RunCli({"--port", QString::fromStdString(terminal.DevicePath()), "keys", "--watch"});
  EXPECT_EQ(silent.status, kExitNotAccepted);
  EXPECT_EQ(silent.out, "");
  EXPECT_EQ(silent.err, "vuvictl: no reply within 300 ms\n");
}

// The device hangs up while the session waits for its next line: the port
// is let go at once, and the next line opens the same name again; when the
// device is not back by then, that line fails as a hang-up does.
TEST(SessionIdle, AHangUpBetweenLinesIsNoticedAndTheNextLineOpensTheNameAgain) {
  using namespace std::chrono_literals;
  QTemporaryDir dir;
  const std::string link = dir.filePath("ttyIDLE").toStdString();
  auto point_to = [&](const std::string& device) {
    std::filesystem::remove(link);
    if (!device.empty()) std::filesystem::create_symlink(device, link);
  };
  testing::PtyPeer first;
  point_to(first.path());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::ostringstream out, err;
  const Console console{out, err, false, [](auto) { return std::int64_t{42}; }, {}, fds[0]};
  int status = -1;
  std::thread session([&] {
    status = RunVuvictl({"vuvictl", "--port", QString::fromStdString(link), "--quiet", "run"}, {}, console);
  });
  auto send_line = [&] { ASSERT_EQ(::write(fds[1], "cls\n", 4), 4); };

  first.AnswerNextFrame({{0x02, 0x00, 0x02}});
  send_line();
  EXPECT_EQ(Hex(first.Join()), "02 43 41");
  std::this_thread::sleep_for(300ms);  // the reply is taken in before the hang-up
  first.HangUp();
  std::this_thread::sleep_for(400ms);  // the session notices while it waits

  testing::PtyPeer second;
  point_to(second.path());
  second.AnswerNextFrame({{0x02, 0x00, 0x02}});
  send_line();
  EXPECT_EQ(Hex(second.Join()), "02 43 41");
  std::this_thread::sleep_for(300ms);
  second.HangUp();
  std::this_thread::sleep_for(400ms);

  point_to("");
  send_line();
  session.join();
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(status, kExitNotAccepted);
  EXPECT_EQ(err.str().rfind("vuvictl: line 3: device gone (cannot open " + link, 0), 0u) << err.str();
}

}  // namespace
}  // namespace vuvi::cli
