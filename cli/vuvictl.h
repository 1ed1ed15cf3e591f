// vuvictl from the command line to the exit status: parse, load the picture,
// open the port (or the simulated terminal), run the one command.
#pragma once

#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace vuvi::cli {

struct Console {
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;              // draw the upload's progress bar
  // Milliseconds from the program's start to the moment given, for --timestamps.
  std::function<std::int64_t(std::chrono::steady_clock::time_point)> elapsed_ms;
  // Whether the run was asked to stop (a signal); empty for never. Checked
  // before the port is opened, between the chunks of `image` and at the end.
  std::function<bool()> interrupted = {};
  int in_fd = 0;  // standard input, which `run -` reads
  // Told when a call met a hang-up: there is no terminal left to send to.
  std::function<void()> device_gone = {};
};

struct Environment {
  std::optional<std::string> vuvi_port;  // $VUVI_PORT
};

// Returns the exit status (see exit_status.h).
int RunVuvictl(const QStringList& arguments, const Environment& environment, const Console& console);

}  // namespace vuvi::cli
