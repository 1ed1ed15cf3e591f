// The built vuvictl as a script sees it: its exit status, stdout and stderr,
// with the environment and the file descriptors of a real process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>

#include "sim/simulated_terminal.h"
#include "tests/cli/bitmap_fixtures.h"
#include "tests/support/cpu_time.h"
#include "tests/support/fake_link.h"
#include "tests/support/pty_peer.h"

extern char** environ;

namespace vuvi::cli {
namespace {

using namespace std::chrono_literals;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Where stdin and stdout of the run lead, when not to the test's pipes.
struct Wiring {
  std::optional<QByteArray> input = std::nullopt;  // written to a pipe on stdin, which is then closed
  QString output_file = {};                        // stdout, e.g. /dev/full
};

Outcome RunProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                   const Wiring& wiring = {}) {
  QProcess process;
  QProcessEnvironment env = environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : environment;
  if (environment.isEmpty()) env.remove("VUVI_PORT");
  process.setProcessEnvironment(env);
  if (!wiring.output_file.isEmpty()) process.setStandardOutputFile(wiring.output_file);
  process.start(program, arguments);
  if (wiring.input) {
    process.write(*wiring.input);
    process.closeWriteChannel();
  }
  EXPECT_TRUE(process.waitForFinished(60'000)) << arguments.join(' ').toStdString();
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

Outcome Vuvictl(const QStringList& arguments, const QProcessEnvironment& environment = {}, const Wiring& wiring = {}) {
  return RunProgram(VUVICTL_PATH, arguments, environment, wiring);
}

// Whether the pty is still marked exclusive (TIOCEXCL), as a killed vuvictl
// would leave it while the other end stays open. Only root may open it then.
bool LeftExclusive(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == EBUSY;
  int exclusive = 0;
  const bool known = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
  ::close(fd);
  return !known || exclusive != 0;
}

// vuvictl started with these words after its name and the descriptors the
// actions set up, where a test needs a process id or a terminal on stderr;
// -1 if it could not be started.
pid_t SpawnVuvictl(std::vector<std::string> words, const posix_spawn_file_actions_t& actions) {
  const std::string program = VUVICTL_PATH;
  words.insert(words.begin(), program);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The request traces in a run's stdout.
std::size_t SentFrames(const std::string& out) {
  std::size_t sent = 0;
  for (std::size_t at = 0; (at = out.find("Sende: ", at)) != std::string::npos; ++at) ++sent;
  return sent;
}

TEST(VuvictlBinary, ExitZeroWhenTheTerminalAccepts) {
  const auto run = Vuvictl({"--simulate", "reset"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Sende: 3 Byte: 02 52 50 \nEmpfangen: 3 Byte: 02 00 02 \n");
  EXPECT_EQ(run.err, "");

  const auto help = Vuvictl({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: vuvictl ", 0), 0u);
  EXPECT_EQ(Vuvictl({"--version"}).out, "vuvictl " VUVI_VERSION "\n");
}

TEST(VuvictlBinary, ExitOneWhenTheTerminalRefuses) {
  testing::PtyPeer peer;
  peer.AnswerNextFrame({{0x02, 0x07, 0x05}});
  const auto run = Vuvictl({"--port", QString::fromStdString(peer.path()), "print", "Hallo"});
  EXPECT_EQ(testing::Hex(peer.Join()), "07 50 48 61 6C 6C 6F 11");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Sende: 8 Byte: 07 50 48 61 6C 6C 6F 11 \nEmpfangen: 3 Byte: 02 07 05 \n");
  EXPECT_EQ(run.err, "vuvictl: terminal status 07\n");
}

TEST(VuvictlBinary, ExitTwoForUsageErrorsAndPicturesThatCannotBeUsed) {
  testing::BitmapFixtures files;
  const auto text = files.SaveBytes("notes.png", "not a picture at all\n");

  auto run = Vuvictl({"text-cursor", "85", "0"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("X must be a number from 0 to 84"), std::string::npos) << run.err;

  run = Vuvictl({"--simulate", "image", QString::fromStdString(text)});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("vuvictl: " + text + ": not a picture", 0), 0u) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(VuvictlBinary, ExitThreeWhenThePortCannotBeOpened) {
  auto run = Vuvictl({"--port", "/dev/nonexistent", "reset"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "vuvictl: cannot open /dev/nonexistent: No such file or directory\n");

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VUVI_PORT", "/dev/nonexistent-vuvi-port");
  run = Vuvictl({"keys"}, env);
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("cannot open /dev/nonexistent-vuvi-port"), std::string::npos) << run.err;

  // Without either, COM2: only where this machine has no such port.
  if (!std::filesystem::exists("/dev/ttyS1")) {
    run = Vuvictl({"cls"});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("cannot open /dev/ttyS1"), std::string::npos) << run.err;
  }
}

TEST(VuvictlBinary, PermissionErrorHintsAtTheDialoutGroup) {
  testing::PtyPeer peer;
  ASSERT_EQ(::chmod(peer.path().c_str(), 0), 0);
  const QStringList arguments{"--port", QString::fromStdString(peer.path()), "reset"};
  Outcome run;
  if (::geteuid() != 0) {
    run = Vuvictl(arguments);
  } else {
    // Root may open any device: drop to nobody for this one run.
    const QString setpriv = "/usr/bin/setpriv";
    if (!std::filesystem::exists(setpriv.toStdString())) GTEST_SKIP() << "running as root without setpriv";
    run = RunProgram(setpriv, QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", VUVICTL_PATH} + arguments,
                     {});
    if (run.err.rfind("setpriv:", 0) == 0) GTEST_SKIP() << "nobody cannot run vuvictl here: " << run.err;
  }
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("cannot open " + peer.path() + ": Permission denied"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("dialout"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(VuvictlBinary, PackBinWritesExactlyTheDisplayImage) {
  testing::BitmapFixtures files;
  const auto path = files.SaveWithQt("dot.bmp", testing::WhiteWithBlack(84, 48, QImage::Format_Mono, {{83, 47}}));
  const auto run = Vuvictl({"pack", QString::fromStdString(path), "--format", "bin"});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.out.size(), 504u);
  EXPECT_EQ(static_cast<unsigned char>(run.out[503]), 0x80);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\0'), 503);
}

// A picture piped in has no size until it is read: "cat x.bmp | vuvictl pack
// -" (or /dev/stdin) must still pack it, whatever its format.
TEST(VuvictlBinary, PackReadsAPictureFromAPipe) {
  testing::BitmapFixtures files;
  const QImage dot = testing::WhiteWithBlack(84, 48, QImage::Format_Mono, {{83, 47}});
  for (const char* format : {"BMP", "PNG"}) {
    QFile file(QString::fromStdString(files.SaveWithQt(QString("dot.") + format, dot, format)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (const char* name : {"-", "/dev/stdin"}) {
      SCOPED_TRACE(std::string(format) + " from " + name);
      auto run = Vuvictl({"pack", name, "--format", "bin"}, {}, {.input = bytes});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");  // no word of waiting: a pipe is no terminal
      ASSERT_EQ(run.out.size(), 504u);
      EXPECT_EQ(static_cast<unsigned char>(run.out[503]), 0x80);
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\0'), 503);
    }
  }

  auto run = Vuvictl({"pack", "-"}, {}, {.input = QByteArray()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "vuvictl: standard input: the file is empty, not a picture\n");
  run = Vuvictl({"pack", "/dev/stdin"}, {}, {.input = QByteArray("just words")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("/dev/stdin: not a picture"), std::string::npos) << run.err;
}

TEST(VuvictlBinary, ExitFourWhenStandardOutputCannotBeWritten) {
  testing::BitmapFixtures files;
  const auto path = QString::fromStdString(
      files.SaveWithQt("dot.bmp", testing::WhiteWithBlack(84, 48, QImage::Format_Mono, {{0, 0}})));
  const char* const cannot = "vuvictl: cannot write to standard output\n";
  const Wiring full{.output_file = "/dev/full"};
  for (const QStringList& arguments :
       {QStringList{"pack", path, "--format", "bin"}, QStringList{"pack", path}, QStringList{"--simulate", "keys"},
        QStringList{"--simulate", "cls"}, QStringList{"--help"}}) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    const auto run = Vuvictl(arguments, {}, full);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, cannot);
  }

  // A refusal keeps its own status; the lost output is still reported.
  testing::PtyPeer peer;
  peer.AnswerNextFrame({{0x02, 0x07, 0x05}});
  const auto run = Vuvictl({"--port", QString::fromStdString(peer.path()), "cls"}, {}, full);
  peer.Join();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, std::string("vuvictl: terminal status 07\n") + cannot);
}

// SIGINT, SIGTERM and SIGHUP: the exchange under way is finished, no further
// chunk goes out, and the port is released (not left exclusive) on the way.
TEST(VuvictlBinary, SignalsEndTheRunAfterTheExchangeAndReleaseThePort) {
  testing::BitmapFixtures files;
  const auto path = QString::fromStdString(
      files.SaveWithQt("dot.bmp", testing::WhiteWithBlack(84, 48, QImage::Format_Mono, {{0, 0}})));
  struct Case {
    QStringList arguments;
    int signal;
    std::size_t frames;  // the signal comes while the last of these awaits its reply
    const char* last_line;
    const char* err;
  };
  const Case cases[] = {
      {{"image", path}, SIGINT, 3, "Empfangen: 3 Byte: 02 00 02 \n",
       "vuvictl: stopped after 3 of the upload's 33 exchanges\n"},
      {{"cls"}, SIGTERM, 1, "Empfangen: 3 Byte: 02 00 02 \n", ""},
      {{"keys"}, SIGHUP, 1, "Empfangen: 8 Byte: 07 00 31 00 00 00 00 36 \n31 00 00 00 00 \n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    testing::PtyPeer peer;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("VUVI_PORT");
    process.setProcessEnvironment(env);
    process.start(VUVICTL_PATH, QStringList{"--port", QString::fromStdString(peer.path())} + c.arguments);
    ASSERT_TRUE(process.waitForStarted());

    std::size_t frames = 0;
    // Until no further frame comes: one would follow the reply within milliseconds.
    for (std::vector<std::uint8_t> frame; !(frame = peer.ReadFrame(frames < c.frames ? 5s : 500ms)).empty();) {
      if (++frames == c.frames) {
        ::kill(static_cast<pid_t>(process.processId()), c.signal);
        std::this_thread::sleep_for(20ms);  // lands while the reply is awaited
      }
      peer.Write(frame[1] == 'T' ? std::vector<std::uint8_t>{0x07, 0x00, 0x31, 0, 0, 0, 0, 0x36}
                                 : std::vector<std::uint8_t>{0x02, 0x00, 0x02});
    }
    ASSERT_TRUE(process.waitForFinished(10'000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_EQ(frames, c.frames);
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_EQ(SentFrames(out), c.frames) << out;
    EXPECT_TRUE(out.ends_with(c.last_line)) << out;
    EXPECT_EQ(process.readAllStandardError().toStdString(), c.err);
    EXPECT_FALSE(LeftExclusive(peer.path()));
  }
}

// The far end hangs up while the fourth chunk awaits its reply (an adapter
// pulled out): that chunk fails, no further one goes out, and the run ends at
// once with "device gone", without waiting out the chunk's time limit.
TEST(VuvictlBinary, HangUpMidUploadEndsTheRunAtOnceWithDeviceGone) {
  testing::BitmapFixtures files;
  const auto picture = files.SaveWithQt("dot.bmp", testing::WhiteWithBlack(84, 48, QImage::Format_Mono, {{0, 0}}));
  QTemporaryDir dir;
  const std::string out_path = dir.filePath("out").toStdString();
  const std::string err_path = dir.filePath("err").toStdString();
  testing::PtyPeer peer;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = SpawnVuvictl({"--port", peer.path(), "image", picture}, actions);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_GT(pid, 0);

  std::chrono::nanoseconds cpu_at_hang_up{};
  std::chrono::steady_clock::time_point hung_up_at;
  // Past the frame's line time and its turnaround: the reply is awaited.
  peer.AnswerThenHangUp(3, 80ms, [&] {
    cpu_at_hang_up = testing::ProcessCpuTime(pid);
    hung_up_at = std::chrono::steady_clock::now();
  });
  int status = -1;
  rusage usage{};
  ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
  const auto ended_at = std::chrono::steady_clock::now();
  peer.Join();

  ASSERT_TRUE(WIFEXITED(status)) << "no crash";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  QFile err(QString::fromStdString(err_path)), out(QString::fromStdString(out_path));
  ASSERT_TRUE(err.open(QIODevice::ReadOnly) && out.open(QIODevice::ReadOnly));
  EXPECT_EQ(err.readAll().toStdString(), "vuvictl: device gone (" + peer.path() + " hung up)\n");
  const std::string traces = out.readAll().toStdString();
  EXPECT_EQ(SentFrames(traces), 4u) << "no chunk after the one that met the hang-up\n" << traces;
  EXPECT_TRUE(traces.ends_with("Empfangen: 0 Byte: \n")) << traces;

  const auto wall = ended_at - hung_up_at;
  const auto cpu = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) - cpu_at_hang_up;
  EXPECT_LT(wall, 200ms) << "the exchange under way ends at once, nothing more";
  EXPECT_LT(cpu, 50ms) << "CPU " << cpu.count() / 1000 << " us in " << wall.count() / 1000 << " us after the hang-up";
}

// stderr on a pseudo-terminal, as in an interactive shell: the progress
// bar is drawn there, while stdout (a pipe) carries the traces only.
TEST(VuvictlBinary, ProgressBarGoesToAStderrThatIsATerminal) {
  testing::BitmapFixtures files;
  const auto path = files.SaveWithQt("dot.bmp", testing::WhiteWithBlack(84, 48, QImage::Format_Mono, {{0, 0}}));

  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int out_pipe[2];
  ASSERT_EQ(::pipe(out_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, master);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  const pid_t pid = SpawnVuvictl({"--simulate", "image", path}, actions);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_GT(pid, 0);
  ::close(slave);
  ::close(out_pipe[1]);

  std::string out, err;
  for (bool out_open = true, err_open = true; out_open || err_open;) {
    pollfd fds[2] = {{out_pipe[0], out_open ? short(POLLIN) : short(0), 0},
                     {master, err_open ? short(POLLIN) : short(0), 0}};
    if (::poll(fds, 2, 20'000) <= 0) break;
    char buffer[4096];
    if (fds[0].revents) {
      ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
      if (n > 0)
        out.append(buffer, static_cast<std::size_t>(n));
      else
        out_open = false;
    }
    if (fds[1].revents) {
      ssize_t n = ::read(master, buffer, sizeof buffer);  // EIO once the child is gone
      if (n > 0)
        err.append(buffer, static_cast<std::size_t>(n));
      else
        err_open = false;
    }
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(master);
  ::close(out_pipe[0]);

  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(err.find("Upload [" + std::string(32, '#') + "] 32/32"), std::string::npos) << err;
  EXPECT_EQ(out.find("Upload"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 66);  // the cursor command and 32 chunks
}

// Another program drives the terminal through `run -`: it writes a line and
// reads what that line brought before it writes the next.
TEST(VuvictlBinary, RunDrivenLineByLineThroughAPipe) {
  sim::SimulatedTerminal terminal;
  std::string error;
  ASSERT_TRUE(terminal.Start(&error)) << error;
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("VUVI_PORT");
  process.setProcessEnvironment(env);
  process.start(VUVICTL_PATH, {"--port", QString::fromStdString(terminal.DevicePath()), "run", "-"});
  ASSERT_TRUE(process.waitForStarted());
  auto answer_to = [&](const char* line, const std::string& last) {
    process.write(line);
    std::string got;
    while (!got.ends_with(last) && process.waitForReadyRead(10'000))
      got += process.readAllStandardOutput().toStdString();
    return got;
  };

  // The answer comes while the session waits for its next line.
  EXPECT_EQ(answer_to("cls\n", "Empfangen: 3 Byte: 02 00 02 \n"),
            "Sende: 3 Byte: 02 43 41 \nEmpfangen: 3 Byte: 02 00 02 \n");
  EXPECT_EQ(terminal.FramesReceived(), 1u);
  ASSERT_TRUE(terminal.PressKey('7'));
  EXPECT_EQ(answer_to("# the keys only\nkeys --quiet\n", "\n"), "37 00 00 00 00 \n");
  EXPECT_EQ(process.state(), QProcess::Running);
  EXPECT_EQ(terminal.FramesReceived(), 2u);

  process.write("text 'Hallo Welt'\nframe 1 2\nreset\n");
  process.closeWriteChannel();
  ASSERT_TRUE(process.waitForFinished(10'000));
  EXPECT_EQ(process.exitCode(), 2);
  EXPECT_EQ(process.readAllStandardError().toStdString(), "vuvictl: line 5: unknown command 'frame'\n");
  EXPECT_EQ(terminal.FramesReceived(), 4u);  // the text's row, never the reset
}

TEST(VuvictlBinary, SimulatedSessionFromAPipe) {
  const auto run = Vuvictl({"--simulate", "--quiet", "run"}, {}, {.input = "cls\ntext --clear Hallo\nkeys\n"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "00 00 00 00 00 \n");
}

// `vuvictl keys --watch | head -1`: once nobody reads, the watch ends at its
// next key, exit 4, with the port released rather than the process killed
// while holding it.
TEST(VuvictlBinary, AWatchWhoseReaderHasGoneEndsAndReleasesThePort) {
  testing::PtyPeer peer;
  int out_pipe[2], err_pipe[2];
  ASSERT_EQ(::pipe(out_pipe), 0);
  ASSERT_EQ(::pipe(err_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  const pid_t pid = SpawnVuvictl({"--port", peer.path(), "keys", "--watch", "--interval", "10"}, actions);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_GT(pid, 0);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  const std::vector<std::uint8_t> key_reply{0x07, 0x00, 0x35, 0, 0, 0, 0, 0x32};
  ASSERT_FALSE(peer.ReadFrame(5s).empty());
  peer.Write(key_reply);
  char first[3] = {};
  ASSERT_EQ(::read(out_pipe[0], first, 3), 3);
  EXPECT_EQ(std::string(first, 3), "35\n");
  ::close(out_pipe[0]);
  int polls = 1;
  for (std::vector<std::uint8_t> frame; !(frame = peer.ReadFrame(1s)).empty() && polls < 100; ++polls) {
    peer.Write(key_reply);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  char err[256] = {};
  const ssize_t n = ::read(err_pipe[0], err, sizeof err - 1);
  ::close(err_pipe[0]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_EQ(std::string(err, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
            "vuvictl: cannot write to standard output\n");
  EXPECT_EQ(polls, 2);
  EXPECT_FALSE(LeftExclusive(peer.path()));
}

}  // namespace
}  // namespace vuvi::cli
