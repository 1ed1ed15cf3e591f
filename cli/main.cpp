// vuvictl: one terminal command from the shell, with the window's traces.
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "cli/interruption.h"
#include "cli/vuvictl.h"
#include "kwelo/config.h"
#include "startup/qt_messages.h"

int main(int argc, char* argv[]) {
  // Taken before any setup, so elapsed times include Qt's startup.
  const auto start = std::chrono::steady_clock::now();
  vuvi::startup::RouteQtMessages("vuvictl");
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("vuvictl");
  QCoreApplication::setApplicationVersion(KWELO_VERSION);
  vuvi::cli::CatchInterruptions();

  vuvi::cli::Environment environment;
  // getenv gives null for an unset variable, which leaves vuvi_port untouched; a variable set to
  // nothing is still assigned.
  if (const char* port = std::getenv("VUVI_PORT")) environment.vuvi_port = port;

  const vuvi::cli::Console console{
      .out = std::cout,
      .err = std::cerr,
      .err_is_terminal = ::isatty(STDERR_FILENO) == 1,
      .elapsed_ms =
          [start](std::chrono::steady_clock::time_point at) {
            // The cast drops fractions, so 1.9 ms after start counts as 1.
            return std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count();
          },
      .interrupted = vuvi::cli::Interrupted,
  };
  // What RunVuvictl returns becomes the exit status of the process.
  return vuvi::cli::RunVuvictl(QCoreApplication::arguments(), environment, console);
}
