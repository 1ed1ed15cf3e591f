// vuvictl run inside the test process, with its stdout and stderr captured.
#pragma once

#include <QStringList>
#include <functional>
#include <sstream>
#include <string>

#include "cli/vuvictl.h"

namespace vuvi::testing {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// interrupted stands in for a signal: vuvictl asks it when it may stop.
inline CliRun RunCli(QStringList arguments, const cli::Environment& environment = {}, bool err_is_terminal = false,
                     std::function<bool()> interrupted = {}) {
  std::ostringstream out;
  std::ostringstream err;
  const cli::Console console{out, err, err_is_terminal, [](auto) { return std::int64_t{42}; }, std::move(interrupted)};
  arguments.prepend("vuvictl");
  CliRun run;
  run.status = cli::RunVuvictl(arguments, environment, console);
  run.out = out.str();
  run.err = err.str();
  return run;
}

}  // namespace vuvi::testing
