// The built vuvictl at a terminal, as a user in an interactive shell meets
// it: standard input and error on a pseudo-terminal, Ctrl-C and Ctrl-D typed
// there, standard output on a pipe of its own.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/terminal_program.h"

namespace vuvi::cli {
namespace {

using namespace std::chrono_literals;
using testing::TerminalProgram;

constexpr auto kWait = 10s;
constexpr char kWaiting[] = "vuvictl: waiting for the picture on standard input (Ctrl-D ends it, Ctrl-C stops)\n";

// A picture from a terminal is rare and often a mistake: it is said what is
// awaited, and the first Ctrl-C ends the wait, with nothing sent or written.
TEST(AtATerminal, APictureFromStandardInputIsAwaitedAloudAndCtrlCEndsTheWait) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string never_written = dir.filePath("never-written.bin").toStdString();
  const std::vector<std::vector<std::string>> cases = {
      {"pack", "-"},
      {"pack", "-", "--format", "bin", "--output", never_written},
      {"--simulate", "image", "-", "--fit"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[1]);
    TerminalProgram vuvictl(VUVICTL_PATH, arguments);
    ASSERT_TRUE(vuvictl.WaitForScreen(kWaiting, kWait)) << vuvictl.Screen();
    vuvictl.Type("\x03");
    EXPECT_EQ(vuvictl.WaitForExit(kWait), 130) << vuvictl.Screen();
    EXPECT_EQ(vuvictl.Output(), "");
    EXPECT_EQ(vuvictl.Screen(), std::string(kWaiting) + "^C\n");
  }
  EXPECT_FALSE(std::filesystem::exists(never_written));
}

// What is typed there is the picture, up to Ctrl-D: a plain PBM, one row a line.
TEST(AtATerminal, APictureTypedAtTheTerminalIsPacked) {
  TerminalProgram vuvictl(VUVICTL_PATH, {"pack", "-", "--format", "ascii"});
  ASSERT_TRUE(vuvictl.WaitForScreen(kWaiting, kWait)) << vuvictl.Screen();
  vuvictl.Type("P1\n84 48\n");
  for (int y = 0; y < 48; ++y) {
    std::string row;
    for (int x = 0; x < 84; ++x) row += x == y ? "1 " : "0 ";
    vuvictl.Type(row + "\n");
  }
  vuvictl.Type("\x04");
  EXPECT_EQ(vuvictl.WaitForExit(kWait), 0) << vuvictl.Screen();
  ASSERT_GE(vuvictl.Output().size(), 85u * 2);
  EXPECT_EQ(vuvictl.Output().substr(0, 85 * 2), "#" + std::string(83, '.') + "\n." + "#" + std::string(82, '.') + "\n");
}

// A session at a terminal prompts on stderr, explains itself, and goes on
// past a mistyped or failing line; the first failure is its exit status.
TEST(AtATerminal, ASessionPromptsAndGoesOnAfterAMistake) {
  TerminalProgram vuvictl(VUVICTL_PATH, {"--simulate", "run"});
  ASSERT_TRUE(vuvictl.WaitForScreen("vuvictl> ", kWait)) << vuvictl.Screen();

  std::size_t seen = vuvictl.Screen().size();
  vuvictl.Type("rest\n");
  ASSERT_TRUE(vuvictl.WaitForScreen("vuvictl> ", kWait, seen + 1)) << vuvictl.Screen();
  EXPECT_EQ(vuvictl.Screen().substr(seen),
            "rest\nvuvictl: line 1: unknown command 'rest' (did you mean 'reset'?)\nvuvictl> ");

  // Each line is typed only once the prompt for it is up: typed earlier, its
  // echo and the answer to it would interleave with the previous answer.
  seen = vuvictl.Screen().size();
  vuvictl.Type("help\n");
  ASSERT_TRUE(vuvictl.WaitForOutput("Ctrl-D ends the session", kWait)) << vuvictl.Output();
  EXPECT_NE(vuvictl.Output().find("  reset | cls\n"), std::string::npos) << vuvictl.Output();
  EXPECT_EQ(vuvictl.Output().find("  run "), std::string::npos) << "a session cannot run another one";
  ASSERT_TRUE(vuvictl.WaitForScreen("vuvictl> ", kWait, seen + 1)) << vuvictl.Screen();

  // The session's lines come from the terminal: it cannot bring a picture too.
  seen = vuvictl.Screen().size();
  vuvictl.Type("image -\n");
  const std::string refused = "vuvictl: line 3: image: standard input brings the session's lines";
  ASSERT_TRUE(vuvictl.WaitForScreen(refused, kWait, seen)) << vuvictl.Screen();
  const std::size_t refused_at = vuvictl.Screen().find(refused, seen);
  ASSERT_TRUE(vuvictl.WaitForScreen("vuvictl> ", kWait, refused_at)) << vuvictl.Screen();

  seen = vuvictl.Screen().size();
  vuvictl.Type("cls\n");
  ASSERT_TRUE(vuvictl.WaitForOutput("Sende: 3 Byte: 02 43 41 \nEmpfangen: 3 Byte: 02 00 02 \n", kWait))
      << vuvictl.Output();
  ASSERT_TRUE(vuvictl.WaitForScreen("vuvictl> ", kWait, seen + 1)) << vuvictl.Screen();
  vuvictl.Type("\x04");
  EXPECT_EQ(vuvictl.WaitForExit(kWait), 2);
  // The shell's prompt comes on a line of its own.
  EXPECT_TRUE(vuvictl.Screen().ends_with("vuvictl> \n")) << vuvictl.Screen();
}

TEST(AtATerminal, ASessionEndsAtCtrlDExitQuitOrCtrlC) {
  const std::pair<const char*, int> cases[] = {{"\x04", 0}, {"exit\n", 0}, {"quit\n", 0}, {"\x03", 130}};
  for (const auto& [typed, status] : cases) {
    SCOPED_TRACE(typed);
    TerminalProgram vuvictl(VUVICTL_PATH, {"--simulate", "run"});
    ASSERT_TRUE(vuvictl.WaitForScreen("vuvictl> ", kWait)) << vuvictl.Screen();
    vuvictl.Type("reset\n");
    ASSERT_TRUE(vuvictl.WaitForOutput("Empfangen", kWait)) << vuvictl.Output();
    ASSERT_TRUE(vuvictl.WaitForScreen("vuvictl> ", kWait, vuvictl.Screen().find("reset\n"))) << vuvictl.Screen();
    vuvictl.Type(typed);
    EXPECT_EQ(vuvictl.WaitForExit(kWait), status) << vuvictl.Screen();
  }
}

}  // namespace
}  // namespace vuvi::cli
