// The command line of kwelosim.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/simulated_terminal.h"

namespace vuvi::sim {

struct KwelosimOptions {
  TerminalOptions terminal;
  bool headless = false;
  std::string screen_path;  // a PNG of the LCD, kept up to date, if set
  std::vector<std::uint8_t> keys;  // pressed before serving starts
  bool show_help = false;
  bool show_version = false;
  QString help_text;
};

// arguments as QCoreApplication::arguments() gives them (program name first).
// Empty with *error set for anything it cannot use.
std::optional<KwelosimOptions> ParseKwelosimOptions(const QStringList& arguments, QString* error);

}  // namespace vuvi::sim
