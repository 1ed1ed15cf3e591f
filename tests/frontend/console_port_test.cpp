// A port someone else is on: refused where the user did not name it with
// --port or pick it, opened with a warning where they did. The rule on made-up /proc
// and sysfs trees over a real character device, then vuvictl as a user
// meets it, against a kwelosim whose terminal has a login on it.
#include "frontend/console_port.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/login_session.h"

namespace vuvi::frontend {
namespace {

namespace fs = std::filesystem;

// Gives each test its own empty proc and sys trees, which CheckConsolePort takes as arguments in
// place of the real ones. What the machine's own consoles and logins are therefore doesn't affect
// the made-up cases.
class ConsolePortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    fs::create_directories(Path("proc"));
    fs::create_directories(Path("sys/class/tty"));
  }
  std::string Path(const std::string& relative) const {
    return dir_.filePath(QString::fromStdString(relative)).toStdString();
  }

  // Deletes the trees along with the fixture.
  QTemporaryDir dir_;
};

// /dev/null stands in for the device: the trees make it the console or
// give it a session, by its number 1:3.
TEST_F(ConsolePortTest, RefusedUnlessNamedWarnedWhenNamed) {
  const std::string refuse_tail = ": not opened; to use it all the same, name it with --port /dev/null";
  // console and login choose what is written into the trees, source says how the port was come by.
  // The message is compared whole, so a change of wording in the program has to be made here too.
  const struct {
    const char* what;
    bool console;
    bool login;
    PortSource source;
    bool refused;
    std::string message;
  } cases[] = {
      {"no one on it", false, false, PortSource::Default, false, ""},
      {"console, default", true, false, PortSource::Default, true,
       "/dev/null (the default port) is the kernel console" + refuse_tail},
      {"console, VUVI_PORT", true, false, PortSource::Environment, true,
       "/dev/null (from VUVI_PORT) is the kernel console" + refuse_tail},
      {"console, --port", true, false, PortSource::Option, false,
       "warning: /dev/null is the kernel console; opened as --port names it, but the kernel's messages share the line"},
      {"login, VUVI_PORT", false, true, PortSource::Environment, true,
       "/dev/null (from VUVI_PORT) has a login on it (agetty, process 812)" + refuse_tail},
      {"login, --port", false, true, PortSource::Option, false,
       "warning: /dev/null has a login on it (agetty, process 812); opened as --port names it, but that session "
       "reads the line too"},
      {"console, picked", true, false, PortSource::Picked, false,
       "warning: /dev/null is the kernel console; it opens as picked, but the kernel's messages share the line"},
      {"login, picked", false, true, PortSource::Picked, false,
       "warning: /dev/null has a login on it (agetty, process 812); it opens as picked, but that session reads the "
       "line too"},
      {"both, default", true, true, PortSource::Default, true,
       "/dev/null (the default port) is the kernel console, with a login on it (agetty, process 812)" + refuse_tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Opening the file truncates it, so a console line from the case before is gone, and the
    // temporary stream closes it before the check reads it. The ttyS0 line stays in every case:
    // its number 4:64 must not match /dev/null's 1:3.
    std::ofstream(Path("proc/consoles")) << "ttyS0 -W- (EC p a) 4:64\n" << (c.console ? "ttyX -W- (E p) 1:3\n" : "");
    // Without this the agetty of a login case would still be there for the next one, and "console,
    // picked" would report a login as well.
    fs::remove_all(Path("proc/812"));
    if (c.login) {
      fs::create_directories(Path("proc/812"));
      // The seventh field is the controlling terminal's device number: (1 << 8) | 3 = 259, which
      // is 1:3. The process, group and session numbers are all 812, so it leads its own session.
      std::ofstream(Path("proc/812/stat")) << "812 (agetty) S 1 812 812 " << ((1 << 8) | 3) << " 0 0\n";
    }
    const ConsoleVerdict verdict = CheckConsolePort("/dev/null", c.source, Path("sys"), Path("proc"));
    EXPECT_EQ(verdict.refused, c.refused);
    EXPECT_EQ(verdict.message, c.message);
  }
}

// The device behind a link counts; a path that is no device has no one on it.
TEST_F(ConsolePortTest, TheDeviceBehindAnyNameCounts) {
  std::ofstream(Path("proc/consoles")) << "ttyX -W- (E p) 1:3\n";
  fs::create_symlink("/dev/null", Path("linked"));
  std::ofstream(Path("plain"));
  EXPECT_TRUE(CheckConsolePort(Path("linked"), PortSource::Default, Path("sys"), Path("proc")).refused);
  // A regular file, a name that doesn't exist, and a character device whose number, 1:5, isn't the
  // listed 1:3.
  for (const std::string& path : {Path("plain"), Path("missing"), std::string("/dev/zero")}) {
    const ConsoleVerdict verdict = CheckConsolePort(path, PortSource::Default, Path("sys"), Path("proc"));
    EXPECT_FALSE(verdict.refused) << path;
    EXPECT_EQ(verdict.message, "") << path;
  }
  // The kernel's own name for the console is the console, whatever it stands for.
  struct stat status {};
  // Some systems have no /dev/console, or not as a character device; the check is left out there.
  // The made-up list names 1:3 alone, so the refusal can't come from a matching number.
  if (::stat("/dev/console", &status) == 0 && S_ISCHR(status.st_mode)) {
    EXPECT_TRUE(CheckConsolePort("/dev/console", PortSource::Default, Path("sys"), Path("proc")).refused);
  }
}

// What one run of vuvictl left behind, with the two streams kept apart so that warnings can be
// compared separately from results.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the real programs: a headless simulator started afresh for each test, and vuvictl against
// it as a separate process.
class VuvictlOnALogin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    environment_ = QProcessEnvironment::systemEnvironment();
    // A VUVI_PORT set in the shell running the tests would otherwise choose the port. Vuvictl()
    // puts one back where a test asks for it.
    environment_.remove(QStringLiteral("VUVI_PORT"));
    // Simulator and vuvictl get the same private runtime directory, apart from that of the user
    // running the tests.
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    simulator_.setProcessEnvironment(environment_);
    simulator_.setProcessChannelMode(QProcess::SeparateChannels);
    simulator_.start(QStringLiteral(KWELOSIM_PATH),
                     {"--headless", "--link", dir_.filePath("ttyKWELO"), "--log", dir_.filePath("frames.log")});
    ASSERT_TRUE(simulator_.waitForStarted());
    // Waits until a whole line is in. If the simulator exits or stays silent for 10 seconds the
    // wait returns false, the loop ends, and an empty device_ fails the assertion below with the
    // simulator's error output.
    while (!simulator_.canReadLine() && simulator_.waitForReadyRead(10'000)) {
    }
    device_ = simulator_.readLine().trimmed().toStdString();
    ASSERT_FALSE(device_.empty()) << simulator_.readAllStandardError().toStdString();
  }
  // Asks the simulator to end and kills it if it hasn't within 5 seconds. The last wait collects
  // the process before the QProcess object is destroyed.
  void TearDown() override {
    simulator_.terminate();
    if (!simulator_.waitForFinished(5000)) simulator_.kill();
    simulator_.waitForFinished();
  }

  // Works on a copy of the environment, so a VUVI_PORT given to one run doesn't carry over to the
  // next. An empty vuvi_port leaves the variable unset.
  Outcome Vuvictl(const QStringList& arguments, const QString& vuvi_port = {}) {
    QProcessEnvironment environment = environment_;
    if (!vuvi_port.isEmpty()) environment.insert(QStringLiteral("VUVI_PORT"), vuvi_port);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VUVICTL_PATH), arguments);
    // EXPECT rather than ASSERT, which can't be used in a function returning a value. A run that
    // hangs is recorded as a failure and then killed below, so the test doesn't hang with it.
    EXPECT_TRUE(process.waitForFinished(20'000));
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
    }
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
  }

  // Reads the log afresh on each call, so the result holds what the simulator had written by then.
  std::string Frames() {
    std::ifstream log(dir_.filePath("frames.log").toStdString());
    return std::string(std::istreambuf_iterator<char>(log), {});
  }

  // Declared first and so destroyed last: the directory with the link and the log outlives
  // simulator_.
  QTemporaryDir dir_;
  QProcessEnvironment environment_;
  QProcess simulator_;
  std::string device_;
};

TEST_F(VuvictlOnALogin, RefusedFromVuviPortOpenedWithAWarningByPort) {
  // The session is opened on the device itself while vuvictl is given the link, so the login is
  // found only if the link is followed. It must stay alive for all three runs below.
  const testing::LoginSession login(device_, "fake-getty");
  ASSERT_GT(login.Pid(), 0);
  const std::string link = dir_.filePath("ttyKWELO").toStdString();

  const Outcome refused = Vuvictl({"--quiet", "keys"}, QString::fromStdString(link));
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(refused.err, "vuvictl: " + link + " (from VUVI_PORT) has a login on it (" + login.Named() +
                             "): not opened; to use it all the same, name it with --port " + link + "\n");
  // Has to come before the next run, which does exchange frames with the simulator and would put
  // them in the same log.
  EXPECT_EQ(Frames().find(" RX "), std::string::npos) << "nothing was sent";

  // No VUVI_PORT this time: the same link, now named by option, turns the refusal into a warning
  // and the command runs.
  const Outcome named = Vuvictl({"--port", QString::fromStdString(link), "--quiet", "keys"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, "00 00 00 00 00 \n");
  EXPECT_EQ(named.err, "vuvictl: warning: " + link + " has a login on it (" + login.Named() +
                           "); opened as --port names it, but that session reads the line too\n");

  // The port list says so too, of the simulator's own terminal.
  const Outcome listed = Vuvictl({"ports"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // The list goes by the terminal's own device path, not the link, and the process number ties the
  // entry to this test's simulator.
  EXPECT_NE(listed.out.find(device_ + ": simulated terminal (kwelosim, process " +
                            std::to_string(simulator_.processId()) + "); login on it (" + login.Named() + ");"),
            std::string::npos)
      << listed.out;
}

}  // namespace
}  // namespace vuvi::frontend
