// kwelosim as a user runs it: headless, in a process of its own, talked to
// by the tool's exchange code through the device path it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/clock.h"
#include "tests/support/raw_line.h"
#include "link/posix_serial.h"
#include "link/serial_ports.h"
#include "link/simulator_registry.h"
#include "tests/sim/frames.h"

namespace vuvi::sim {
namespace {

using link::Byte;
using namespace std::chrono_literals;

class Kwelosim {
 public:
  // environment: "NAME=value" to set, "NAME" to unset, over the test's own.
  explicit Kwelosim(std::vector<std::string> args, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
      const std::string text(*variable);
      const bool changed = std::any_of(environment.begin(), environment.end(), [&](const std::string& change) {
        const std::string name = change.substr(0, change.find('='));
        return text.compare(0, name.size() + 1, name + "=") == 0;
      });
      if (!changed) variables.push_back(text);
    }
    for (const std::string& change : environment)
      if (change.find('=') != std::string::npos) variables.push_back(change);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Also when the test process dies without its destructors (a crash,
      // a kill on timeout), the simulator goes with it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(KWELOSIM_PATH), const_cast<char*>("--headless")};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execve(KWELOSIM_PATH, argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }
  ~Kwelosim() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_, stdout_, stderr_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // The first line on stdout, or "" if none comes in time.
  std::string FirstLine() { return NextLine(); }
  // The next line on stdout, or "" if none comes in time.
  std::string NextLine() {
    // Reads one byte at a time, so what follows the newline stays in the pipe for the next call.
    // poll waits at most 100 ms, so the 10 s limit is checked even in silence. At end of file an
    // unfinished line is dropped and the result is empty.
    std::string line;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    char c = 0;
    while (std::chrono::steady_clock::now() < give_up) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      if (::read(stdout_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }

  // text must bring its own newline. A failed assertion leaves just this method, not the test that
  // called it.
  void Type(const std::string& text) {
    ASSERT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Needs a started process that Wait has not collected: with process number -1, kill would reach
  // every process this user may signal.
  void Signal(int signal_number) { ::kill(pid_, signal_number); }
  pid_t Pid() const { return pid_; }

  // The exit status, or -1 if it does not end in time.
  int Wait() {
    // Polls with WNOHANG, as a blocking waitpid could hang the test. A process ended by a signal
    // yields 128 plus the signal number, so an unhandled SIGTERM would give 143 and not 0.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    int status = 0;
    while (std::chrono::steady_clock::now() < give_up) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  // Takes what is in the pipe now, without waiting, and removes it. The text is sure to be
  // complete only after Wait, and a second call gives just what came later.
  std::string Errors() {
    std::string text;
    char buffer[256];
    ssize_t n;
    pollfd p{stderr_, POLLIN, 0};
    while (::poll(&p, 1, 0) == 1 && (n = ::read(stderr_, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
};

struct Tool {
  struct {
    std::string receive_trace;
  } host;
  vuvi::testing::RawLine line;

  std::string Open(const std::string& device) { return line.Open(device); }
  int Exchange(const std::vector<Byte>& request, std::size_t expected = 3) {
    const int result = line.Exchange(request, expected);
    host.receive_trace = line.ReceiveTrace();
    return result;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kwelosim-cli-XXXXXX").string();
  // mkdtemp fills in the six X inside pattern itself and returns null on failure, which becomes an
  // empty string here.
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

TEST(Kwelosim, HeadlessAnswersTheToolAndCleansUpOnSigterm) {
  const std::string dir = TempDir();
  const std::string link_path = dir + "/ttyKWELO";
  const std::string log_path = dir + "/frames.log";
  Kwelosim sim({"--link", link_path, "--log", log_path, "--key", "7"});
  const std::string device = sim.FirstLine();
  ASSERT_FALSE(device.empty()) << sim.Errors();
  EXPECT_EQ(std::filesystem::read_symlink(link_path).string(), device);

  Tool tool;
  ASSERT_EQ(tool.Open(link_path), "");
  ASSERT_EQ(tool.Exchange(testing::Request({'T'}), 8), 0);
  EXPECT_EQ(tool.host.receive_trace, "8 Byte: 07 00 37 00 00 00 00 30 ") << "the key from the command line";
  for (const auto& request :
       {testing::Request({'R'}), testing::Request({'C'}), testing::Request({'M', 1}), testing::Request({'M', 0}),
        testing::Request({'K', 0x80}), testing::Request({'S', 0, 0}), testing::Request({'s', 0, 0}),
        testing::Request('P', "Hallo"), testing::Request({'H', 0xFF, 0x81})}) {
    EXPECT_EQ(tool.Exchange(request), 0) << tool.host.receive_trace;
  }
  EXPECT_EQ(tool.Exchange(testing::Request({'S', 84, 0})), 3);

  sim.Type("1 up\nok\n");
  // Another process reads them: wait until its log shows the last one.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (ReadFile(log_path).find("-- key ok") == std::string::npos && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(tool.Exchange(testing::Request({'T'}), 8), 0);
  EXPECT_EQ(tool.host.receive_trace, "8 Byte: 07 00 31 1E 0D 00 00 25 ");

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0) << sim.Errors();
  struct stat st {};
  EXPECT_NE(::lstat(link_path.c_str(), &st), 0) << "the link is removed on SIGTERM";
  const std::string lines = ReadFile(log_path);
  EXPECT_NE(lines.find(" RX 02 54 56\n"), std::string::npos) << lines;
  std::filesystem::remove_all(dir);
}

TEST(Kwelosim, EndsWhenAHangUpFaultClosesTheLine) {
  Kwelosim sim({"--fault", "1:hangup"});
  const std::string device = sim.FirstLine();
  ASSERT_FALSE(device.empty()) << sim.Errors();
  Tool tool;
  ASSERT_EQ(tool.Open(device), "");
  EXPECT_EQ(tool.Exchange(testing::Request({'C'})), link::kResultNoReply);
  EXPECT_EQ(sim.Wait(), 3);
  EXPECT_NE(sim.Errors().find("hung up"), std::string::npos);
}

// A second kwelosim must not take over the link of one that still serves:
// it would cut the first off and delete the link on its way out. A link
// whose kwelosim is gone (killed, so it could not clean up) is taken over.
// A link left by a kwelosim that is gone may name a pty that has been given
// to another kwelosim since (under load the number comes round at once):
// the link is older than that pty, so it is no one's, and it is replaced.
TEST(Kwelosim, ReplacesALinkOlderThanThePtyItNames) {
  const std::string dir = TempDir();
  const std::string link_path = dir + "/ttyKWELO";
  Kwelosim serving({});
  const std::string device = serving.FirstLine();
  ASSERT_FALSE(device.empty()) << serving.Errors();
  ASSERT_EQ(::symlink(device.c_str(), link_path.c_str()), 0);
  const timespec an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, link_path.c_str(), an_hour_ago, AT_SYMLINK_NOFOLLOW), 0);

  Kwelosim taking({"--link", link_path});
  const std::string taken = taking.FirstLine();
  ASSERT_FALSE(taken.empty()) << taking.Errors();
  EXPECT_EQ(std::filesystem::read_symlink(link_path).string(), taken);
  taking.Signal(SIGTERM);
  EXPECT_EQ(taking.Wait(), 0);
  serving.Signal(SIGTERM);
  EXPECT_EQ(serving.Wait(), 0);
  std::filesystem::remove_all(dir);
}

TEST(Kwelosim, KeepsALinkThatAnotherKwelosimServes) {
  const std::string dir = TempDir();
  const std::string link_path = dir + "/ttyKWELO";
  auto first = std::make_unique<Kwelosim>(std::vector<std::string>{"--link", link_path});
  const std::string device = first->FirstLine();
  ASSERT_FALSE(device.empty()) << first->Errors();

  Kwelosim second({"--link", link_path});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_EQ(second.Errors(), "kwelosim: " + link_path + " -> " + device + " is served by kwelosim (process " +
                                 std::to_string(first->Pid()) + "); not replacing it\n");
  EXPECT_EQ(std::filesystem::read_symlink(link_path).string(), device);
  {
    Tool tool;
    ASSERT_EQ(tool.Open(link_path), "");
    EXPECT_EQ(tool.Exchange(testing::Request({'R'})), 0) << "the first still answers through its link";
  }

  first->Signal(SIGKILL);
  first->Wait();
  first.reset();
  ASSERT_TRUE(std::filesystem::is_symlink(link_path)) << "left behind by the killed one";
  Kwelosim third({"--link", link_path});
  const std::string third_device = third.FirstLine();
  ASSERT_FALSE(third_device.empty()) << third.Errors();
  EXPECT_EQ(std::filesystem::read_symlink(link_path).string(), third_device);
  third.Signal(SIGTERM);
  EXPECT_EQ(third.Wait(), 0);
  std::filesystem::remove_all(dir);
}

TEST(Kwelosim, RefusesABadCommandLine) {
  // Exit status 2 stands for a refused command line, as against 1 for a start that failed, such as
  // a link in use.
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"--fault", "2:nonsense"}, 2},
      {{"--key", "enter"}, 2},
      {{"--response-delay", "soon"}, 2},
      {{"--bogus"}, 2},
      {{"--screen", ""}, 2},
  };
  for (const auto& [args, code] : cases) {
    SCOPED_TRACE(args.front());
    Kwelosim sim(args);
    EXPECT_EQ(sim.Wait(), code);
    EXPECT_NE(sim.Errors().find("kwelosim: "), std::string::npos);
  }
}

// Removes its directory even when a failed ASSERT leaves the test early. Declare it before the
// Kwelosim that writes there: destruction runs in reverse, so the process is dead before its
// directory goes.
class ScratchDir {
 public:
  ScratchDir() : path_(TempDir()) {}
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A file renamed over the old one has a new inode number, while one rewritten in place keeps its
// own. 0 means the file could not be examined.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(Kwelosim, ScreenShowsTheLcdInAFileAndOnRequest) {
  ScratchDir dir;
  const std::string png = dir.Path() + "/lcd.png";
  Kwelosim sim({"--screen", png});
  const std::string device = sim.FirstLine();
  ASSERT_FALSE(device.empty()) << sim.Errors();
  // There, blank, by the time the device path is printed.
  QImage picture(QString::fromStdString(png));
  ASSERT_EQ(picture.size(), QSize(84, 48));
  EXPECT_TRUE(picture.convertToFormat(QImage::Format_RGB32).allGray());
  EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 255, 255));
  const ino_t blank = Inode(png);

  Tool tool;
  ASSERT_EQ(tool.Open(device), "");
  ASSERT_EQ(tool.Exchange(testing::Request('P', "Hallo")), 0);
  // Written before the reply went out, as a new file renamed over the old.
  const ino_t printed = Inode(png);
  EXPECT_NE(printed, blank);
  // A frame that changes nothing on the LCD leaves the file alone.
  ASSERT_EQ(tool.Exchange(testing::Request({'S', 0, 1})), 0);
  EXPECT_EQ(Inode(png), printed);

  for (const bool inverse : {false, true}) {
    SCOPED_TRACE(inverse ? "inverse video" : "normal video");
    if (inverse) {
      ASSERT_EQ(tool.Exchange(testing::Request({'M', 1})), 0);
    }
    sim.Type("screen\n");
    std::vector<std::string> rows;
    for (int y = 0; y < 48; ++y) rows.push_back(sim.NextLine());
    picture.load(QString::fromStdString(png));
    ASSERT_EQ(picture.size(), QSize(84, 48));
    int dark = 0;
    for (int y = 0; y < 48; ++y) {
      ASSERT_EQ(rows[static_cast<std::size_t>(y)].size(), 84u) << "row " << y;
      for (int x = 0; x < 84; ++x) {
        const char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        ASSERT_TRUE(c == '#' || c == '.') << c;
        dark += c == '#';
        EXPECT_EQ(picture.pixel(x, y), c == '#' ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) << x << ", " << y;
      }
    }
    // "Hallo" in the top row: a few dozen dark pixels, or all but those.
    EXPECT_GT(inverse ? 84 * 48 - dark : dark, 20);
    EXPECT_LT(inverse ? 84 * 48 - dark : dark, 200);
    EXPECT_EQ(rows[47][83] == '#', inverse) << "the bottom right corner is blank";
  }
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0) << sim.Errors();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no temporary file left";
}

TEST(Kwelosim, AScreenFileThatCannotBeWrittenStopsTheStart) {
  ScratchDir dir;
  Kwelosim sim({"--screen", dir.Path() + "/missing/lcd.png"});
  EXPECT_EQ(sim.Wait(), 1);
  EXPECT_NE(sim.Errors().find("kwelosim: cannot write " + dir.Path() + "/missing/lcd.png"), std::string::npos);
}

TEST(Kwelosim, EchoHandsBackEachRequestBeforeItsReply) {
  Kwelosim sim({"--echo"});
  const std::string device = sim.FirstLine();
  ASSERT_FALSE(device.empty()) << sim.Errors();
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::vector<Byte> request = testing::Request({'C'});
  ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::vector<Byte> received;
  // The echo and the reply may arrive in one read or several, so this collects until six bytes are
  // there or 2 s pass in silence.
  for (pollfd p{fd, POLLIN, 0}; received.size() < 6 && ::poll(&p, 1, 2000) == 1;) {
    std::array<Byte, 16> chunk{};
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n <= 0) break;
    received.insert(received.end(), chunk.begin(), chunk.begin() + n);
  }
  ::close(fd);
  // The request comes back first, with its check byte 0x02 ^ 0x43 = 0x41, and then the accepted
  // reply 02 00 02.
  EXPECT_EQ(received, (std::vector<Byte>{0x02, 0x43, 0x41, 0x02, 0x00, 0x02}));
}

std::vector<link::SerialPortInfo> SimulatedPorts(const std::string& folder) {
  link::SerialPortScan scan;
  scan.sysfs_root = "/nonexistent/sys";
  scan.simulator_directory = folder;
  return link::ListSerialPorts(scan);
}

// A running kwelosim is among the ports, from the moment it prints its
// device until it ends: on a signal its registration goes, and with the
// last one the folder. One that was killed leaves a stale registration,
// which the list ignores and the next kwelosim clears away.
TEST(Kwelosim, KnownToThePortListsWhileItServes) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    ScratchDir runtime;
    const std::string folder = runtime.Path() + "/kwelosim";
    auto sim = std::make_unique<Kwelosim>(std::vector<std::string>{},
                                          std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime.Path()});
    const std::string device = sim->FirstLine();
    ASSERT_FALSE(device.empty()) << sim->Errors();
    const std::string entry = folder + "/" + std::to_string(sim->Pid());
    EXPECT_EQ(std::filesystem::read_symlink(entry).string(), device);
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const auto ports = SimulatedPorts(folder);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].kind, kwelo::PortKind::Simulated);
    EXPECT_EQ(ports[0].path, device);
    EXPECT_EQ(ports[0].served_by, "kwelosim, process " + std::to_string(sim->Pid()));
    EXPECT_EQ(ports[0].login, "");

    sim->Signal(signal_number);
    const int status = sim->Wait();
    if (signal_number != SIGKILL) {
      EXPECT_EQ(status, 0) << sim->Errors();
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder))) << "nothing left behind";
      continue;
    }
    ASSERT_TRUE(std::filesystem::is_symlink(entry)) << "a killed one cannot clean up";
    EXPECT_TRUE(SimulatedPorts(folder).empty()) << "its registration is stale";
    Kwelosim next({}, {"XDG_RUNTIME_DIR=" + runtime.Path()});
    ASSERT_FALSE(next.FirstLine().empty()) << next.Errors();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(entry))) << "cleared by the next one";
    EXPECT_EQ(SimulatedPorts(folder).size(), 1u);
    next.Signal(SIGTERM);
    EXPECT_EQ(next.Wait(), 0);
  }
}

// Without a runtime folder the registrations go to /tmp, where a folder of
// that name may be anyone's: one that is not the user's own is not used,
// and the simulator serves all the same.
TEST(Kwelosim, ServesWithoutRegisteringInAFolderItCannotTrust) {
  ScratchDir runtime;
  ScratchDir elsewhere;
  std::filesystem::create_symlink(elsewhere.Path(), runtime.Path() + "/kwelosim");
  Kwelosim sim({}, {"XDG_RUNTIME_DIR=" + runtime.Path()});
  const std::string device = sim.FirstLine();
  ASSERT_FALSE(device.empty()) << sim.Errors();
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
  Tool tool;
  ASSERT_EQ(tool.Open(device), "");
  EXPECT_EQ(tool.Exchange(testing::Request({'R'})), 0);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_EQ(sim.Errors(), "kwelosim: not listed among the ports: " + runtime.Path() + "/kwelosim is a symbolic link\n");
  EXPECT_TRUE(std::filesystem::is_symlink(runtime.Path() + "/kwelosim"));

  // Unset, it is the user's folder in /tmp.
  Kwelosim in_tmp({}, {"XDG_RUNTIME_DIR"});
  const std::string tmp_device = in_tmp.FirstLine();
  ASSERT_FALSE(tmp_device.empty()) << in_tmp.Errors();
  const std::string tmp_entry = "/tmp/kwelosim-" + std::to_string(::geteuid()) + "/" + std::to_string(in_tmp.Pid());
  EXPECT_EQ(std::filesystem::read_symlink(tmp_entry).string(), tmp_device) << in_tmp.Errors();
  in_tmp.Signal(SIGTERM);
  EXPECT_EQ(in_tmp.Wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp_entry)));
}

}  // namespace
}  // namespace vuvi::sim
