// `vuvictl run`: a session of commands, one per line in the command line's
// own words, over one open port and one terminal (or one simulated terminal).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/invocation.h"
#include "cli/line_reader.h"
#include "cli/trace_printer.h"
#include "cli/vuvictl.h"
#include "kwelo/terminal.h"

namespace vuvi::cli {

// One line of a session as read: a command, nothing (blank or a comment),
// the session's own help, its end (exit, quit), or what is wrong with it.
struct SessionLine {
  enum class Kind { Blank, Command, Help, End, Malformed };
  Kind kind = Kind::Blank;
  ParsedCommandLine parsed;  // Command: Run, Help or Version
  std::string message;       // Malformed
};
SessionLine ParseSessionLine(const std::string& text);

// Runs one session line that the session does not handle itself, the way the
// command line would run it, with the line's own console (its messages name
// the line). Returns its exit status.
using LineRunner =
    std::function<int(const Invocation& line, const kwelo::DisplayImage& picture, const Console& line_console)>;

class Session {
 public:
  // run: the parsed `run` command with the session's global options.
  Session(const Invocation& run, const Console& console);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Before the port is opened: opens the script, FILE or standard input for
  // "-". What is a regular file is read whole and, unless --keep-going,
  // checked line by line, so that a malformed line costs no exchange at all;
  // anything else (a pipe, a terminal) is read line by line as it comes.
  // kExitAccepted, or the status to end with (the reason is on stderr).
  int Prepare();

  // Over the open port: every line in turn, until one meets a hang-up. The
  // exit status: 0, or the first failing line's status. What the terminal
  // shows, for image --changed, is the terminal's to know. At a terminal
  // each line is prompted for on stderr, and one that fails is reported
  // without ending the session, as with --keep-going.
  int Run(kwelo::Terminal& terminal, TracePrinter& printer, const LineRunner& run_line);

 private:
  struct Input;
  int RunLine(int number, const std::string& text, kwelo::Terminal& terminal, TracePrinter& printer,
              const LineRunner& run_line);
  int Image(const Invocation& line, const kwelo::DisplayImage& packed, const Console& line_console,
            kwelo::Terminal& terminal, TracePrinter& printer);

  Invocation run_;
  const Console& console_;
  std::unique_ptr<Input> input_;
  bool at_terminal_ = false;  // the lines are typed
  // A line met a hang-up: no further line has a terminal to go to.
  bool terminal_gone_ = false;
};

}  // namespace vuvi::cli
