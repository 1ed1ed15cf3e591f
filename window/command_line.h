// The command line of the program vuvi, checked before any window exists.
#pragma once

#include <QStringList>
#include <optional>
#include <string>

namespace vuvi::window {

struct WindowCommandLine {
  enum class Kind { Run, Help, Version, UsageError };
  Kind kind = Kind::UsageError;
  std::optional<std::string> port;  // --port, as given
  bool simulate = false;
  bool echo = false;  // the adapter hands back what it sends
  std::string message;  // the help text, or what is wrong with the command line
};

// arguments: the whole argv, program first, Qt's own options still in it.
WindowCommandLine ParseWindowCommandLine(const QStringList& arguments);

}  // namespace vuvi::window
