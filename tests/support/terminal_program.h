// A program started at a pseudo-terminal of its own, as from an interactive
// shell: the terminal is its controlling terminal and its standard input and
// error (and output, unless that goes to a pipe of its own), so Ctrl-C
// typed there reaches it as SIGINT. The test types and reads the screen. A
// program still running when the object goes is killed and reaped, however
// the test ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vuvi::testing {

class TerminalProgram {
 public:
  // stdout_apart: the program's standard output goes to a pipe, read as Output().
  TerminalProgram(const std::string& path, const std::vector<std::string>& arguments, bool stdout_apart = true);
  ~TerminalProgram();
  TerminalProgram(const TerminalProgram&) = delete;
  TerminalProgram& operator=(const TerminalProgram&) = delete;

  // As typed: "\x03" is Ctrl-C, "\x04" Ctrl-D.
  void Type(std::string_view keys);
  // Whether the screen shows text (after what it had shown at from) within
  // timeout.
  bool WaitForScreen(std::string_view text, std::chrono::milliseconds timeout, std::size_t from = 0);
  // Whether the output holds text within timeout.
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout);
  // The program's exit status (128 + N for a signal N), or none if it still
  // runs after timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

  // All the terminal has shown, typed echo included, with its line ends as
  // "\n" rather than "\r\n".
  const std::string& Screen() const { return screen_; }
  const std::string& Output() const { return output_; }

 private:
  // Takes in whatever the terminal and the pipe hold, waiting up to timeout
  // for something; false once nothing more can come.
  bool Read(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int master_ = -1;
  int output_fd_ = -1;
  std::optional<int> status_;
  std::string screen_;
  std::string output_;
};

}  // namespace vuvi::testing
