// vuvictl from the command line to the exit status: parse, load the picture,
// open the port (or the simulated terminal), run the one command.
#pragma once

#include <QStringList>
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
  std::function<std::int64_t()> elapsed_ms;  // since start, for --timestamps
  // Whether the run was asked to stop (a signal); empty for never. Checked
  // before the port is opened, between the chunks of `image` and at the end.
  std::function<bool()> interrupted = {};
  int in_fd = 0;  // standard input, which `run -` reads
};

struct Environment {
  std::optional<std::string> vuvi_port;  // $VUVI_PORT
};

// Returns the exit status (see exit_status.h).
int RunVuvictl(const QStringList& arguments, const Environment& environment, const Console& console);

}  // namespace vuvi::cli
