/*
 * Asks OwnersOf whether the kernel console or a login holds a serial device and turns the answer
 * into a verdict with its message. A port nobody holds gets the empty verdict. One named by --port
 * gets false and a warning; one from VUVI_PORT or the default gets true and a refusal.
 */
#include "startup/console_port.h"

#include "link/console_ttys.h"
#include "link/port_description.h"

namespace vuvi::startup {

ConsoleVerdict CheckConsolePort(const std::string& device, PortSource source, const std::string& sysfs_root,
                                const std::string& proc_root) {
  const link::TtyOwners owners = link::OwnersOf(device, sysfs_root, proc_root);
  if (!owners.Any()) return {};
  const std::string shown = link::Printable(device);
  const std::string login = "a login on it (" + link::Printable(owners.login) + ")";
  std::string what = owners.console ? "is the kernel console" : "has " + login;
  // With both owners the text reads "is the kernel console, with a login on it (...)".
  if (owners.console && !owners.login.empty()) what += ", with " + login;
  if (source == PortSource::Option) {
    return {false, "warning: " + shown + " " + what + "; opened as --port names it, but " +
                       (owners.console ? "the kernel's messages share the line" : "that session reads the line too")};
  }
  const char* from = source == PortSource::Environment ? " (from VUVI_PORT)" : " (the default port)";
  return {true, shown + from + " " + what + ": not opened; to use it all the same, name it with --port " + shown};
}

}  // namespace vuvi::startup
