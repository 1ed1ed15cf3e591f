// vuvi, vuvictl and kwelosim as a new user meets them: without a display,
// started by a name of their own choosing, given help, version and mistakes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "startup/qt_messages.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class Manners : public ::testing::Test {
 protected:
  // Each program through a symbolic link of another name: what it calls
  // itself must not depend on how it was started.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    for (const auto& [name, path] :
         {std::pair{"vuvi", VUVI_PATH}, std::pair{"vuvictl", VUVICTL_PATH}, std::pair{"kwelosim", KWELOSIM_PATH}}) {
      std::filesystem::create_symlink(path, dir_.filePath(QString("started-as-") + name).toStdString());
    }
  }

  // No display of any kind, and no port from the environment, unless
  // `extra` sets them. A program that Qt aborts on purpose may crash.
  Outcome Run(const char* program, const QStringList& arguments,
              const std::vector<std::pair<QString, QString>>& extra = {}, bool may_crash = false) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VUVI_PORT"}) environment.remove(name);
    for (const auto& [name, value] : extra) environment.insert(name, value);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir_.path());  // where a core file of an abort would go
    process.start(dir_.filePath(QString("started-as-") + program), arguments);
    EXPECT_TRUE(process.waitForFinished(20'000)) << program;
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
    }
    if (!may_crash) {
      EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program << " crashed";
    }
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
  }

  QTemporaryDir dir_;
};

constexpr const char* kPrograms[] = {"vuvi", "vuvictl", "kwelosim"};

TEST_F(Manners, HelpAndVersionNeedNoDisplay) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const Outcome version = Run(program, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(program) + " " VUVI_VERSION "\n");
    EXPECT_EQ(version.err, "");

    const Outcome help = Run(program, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(std::string("Usage: ") + program + " ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
  }
}

// Exit 2, one line naming the program and the mistake, one line saying
// where to look; nothing on stdout. A mistake is reported before a missing
// display.
TEST_F(Manners, MistakesOnTheCommandLineAreUsageErrors) {
  struct Case {
    QStringList arguments;
    const char* message;  // after "PROGRAM: "
  };
  const Case common[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--version", "--bogus"}, "unknown option '--bogus'"},
      {{"--bogus", "--wrong"}, "unknown options '--bogus', '--wrong'"},
  };
  const std::pair<const char*, Case> own[] = {
      {"vuvi", {{"stray"}, "unexpected argument 'stray'"}},
      {"vuvi", {{"--port"}, "missing value after '--port'"}},
      {"vuvictl", {{"pack", "x.png", "--preview"}, "pack: unknown option '--preview'"}},
      {"vuvictl", {{"--port"}, "missing value after '--port'"}},
      {"kwelosim", {{"--headless=yes"}, "unexpected value after '--headless'"}},
      {"vuvi", {{"--port", ""}, "--port needs a device, e.g. /dev/ttyUSB0"}},
      {"vuvi", {{"--simulate", "--port", "/dev/ttyUSB0"}, "--port and --simulate exclude each other"}},
      {"vuvictl", {{"stray"}, "unknown command 'stray'"}},
      {"kwelosim", {{"stray"}, "unexpected argument 'stray'"}},
      {"kwelosim", {{"--link", ""}, "--link needs a path"}},
      {"kwelosim", {{"--headless", "--log", ""}, "--log needs a file"}},
      {"kwelosim", {{"--fault="}, "--fault needs a spec such as 3:noreply"}},
      {"kwelosim", {{"--key", "enter"}, "unknown key \"enter\" (0-9, *, #, up, down, left, right, ok or 0xHH)"}},
      // A near miss is named, in one wording everywhere.
      {"vuvi", {{"--prot", "/dev/ttyUSB0"}, "unknown option '--prot' (did you mean '--port'?)"}},
      {"vuvi", {{"-simualte"}, "unknown option '--simualte' (did you mean '--simulate'?)"}},
      {"vuvictl", {{"rest"}, "unknown command 'rest' (did you mean 'reset'?)"}},
      {"vuvictl", {{"reset", "--qiet"}, "reset: unknown option '--qiet' (did you mean '--quiet'?)"}},
      {"kwelosim", {{"--headles"}, "unknown option '--headles' (did you mean '--headless'?)"}},
      {"kwelosim",
       {{"--lnk", "x", "--bogus"}, "unknown options '--lnk' (did you mean '--link'?), '--bogus'"}},
  };
  std::vector<std::pair<const char*, Case>> cases;
  for (const char* program : kPrograms) {
    for (const Case& c : common) cases.emplace_back(program, c);
  }
  cases.insert(cases.end(), std::begin(own), std::end(own));
  for (const auto& [program, c] : cases) {
    SCOPED_TRACE(std::string(program) + " " + c.arguments.join(' ').toStdString());
    const Outcome run = Run(program, c.arguments);
    EXPECT_EQ(run.status, 2);
    const std::string name = program;
    EXPECT_EQ(run.err.rfind(name + ": " + c.message + "\n", 0), 0u) << run.err;
    EXPECT_TRUE(run.err.ends_with("\nTry '" + name + " --help' for more information.\n")) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// Qt's own options are taken by the window programs, also before Qt runs.
TEST_F(Manners, QtOwnOptionsAreNoMistake) {
  for (const char* program : {"vuvi", "kwelosim"}) {
    SCOPED_TRACE(program);
    const Outcome run = Run(program, {"-style", "Fusion", "-reverse", "--version"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(program) + " " VUVI_VERSION "\n");
  }
}

TEST_F(Manners, AWindowWithoutADisplayIsRefusedInWords) {
  Outcome run = Run("vuvi", {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "vuvi: no display to show the window on (DISPLAY is not set)\n");
  run = Run("kwelosim", {});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "kwelosim: no display to show the window on; use --headless\n");
}

TEST(QtMessages, EveryLineCarriesTheProgramsName) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"one", "vuvi: one\n"},
      {"one\n", "vuvi: one\n"},
      {"one\n\ntwo", "vuvi: one\nvuvi: two\n"},
      {"qt.qpa.plugin: Could not load\nAvailable: xcb\n",
       "vuvi: qt.qpa.plugin: Could not load\nvuvi: Available: xcb\n"},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(vuvi::startup::PrefixedLines("vuvi", text), lines) << text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Qt's own messages (here its plugin loader's, asked for by the logging
// rules, and a platform that cannot be found) come out in each program's
// voice, the fatal one included.
TEST_F(Manners, QtsOwnMessagesSpeakAsTheProgram) {
  struct Case {
    const char* program;
    QStringList arguments;
    std::pair<QString, QString> environment;
    bool aborts;
    const char* heard;  // in one of the lines
  };
  const Case cases[] = {
      {"vuvictl",
       {"pack", QStringLiteral(VUVI_SOURCE_DIR "/docs/examples/spheres.jpg"), "--format", "hex"},
       {"QT_LOGGING_RULES", "qt.core.plugin*.debug=true"},
       false,
       "qt.core.plugin"},
      {"vuvi", {}, {"QT_QPA_PLATFORM", "nonexistent"}, true, "\"nonexistent\""},
      {"kwelosim", {}, {"QT_QPA_PLATFORM", "nonexistent"}, true, "\"nonexistent\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments.join(' ').toStdString());
    const Outcome run = Run(c.program, c.arguments, {c.environment}, c.aborts);
    EXPECT_NE(run.err.find(c.heard), std::string::npos) << run.err;
    for (const std::string& line : Lines(run.err)) {
      EXPECT_EQ(line.rfind(std::string(c.program) + ": ", 0), 0u) << line;
    }
  }
}

}  // namespace
