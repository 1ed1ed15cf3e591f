/*
 * Decides whether a port that is the kernel console or has a login on it may be opened, and words
 * the refusal or warning. How the port was chosen settles which: an explicit choice is warned
 * about, a default or environment one refused.
 */
#include "frontend/console_port.h"

#include "kwelo/ports.h"

namespace vuvi::frontend {

ConsoleVerdict CheckConsolePort(const std::string& device, PortSource source, const std::string& sysfs_root,
                                const std::string& proc_root, std::string_view option) {
  kwelo::PortScan scan;
  scan.sysfs_root = sysfs_root;
  scan.proc_root = proc_root;
  const kwelo::DeviceOwners owners = kwelo::OwnersOf(device, scan);
  // A default verdict means go ahead, with nothing to print.
  if (!owners.Any()) return {};
  const std::string shown = kwelo::Printable(device);
  const std::string login = "a login on it (" + kwelo::Printable(owners.login) + ")";
  // Both owners together read "is the kernel console, with a login on it (...)".
  std::string what = owners.console ? "is the kernel console" : "has " + login;
  if (owners.console && !owners.login.empty()) what += ", with " + login;
  if (source == PortSource::Option || source == PortSource::Picked) {
    const std::string how =
        source == PortSource::Option ? "; opened as " + std::string(option) + " names it, but " : "; it opens as picked, but ";
    return {false, "warning: " + shown + " " + what + how +
                       (owners.console ? "the kernel's messages share the line" : "that session reads the line too")};
  }
  const char* from = source == PortSource::Environment ? " (from VUVI_PORT)" : " (the default port)";
  // "--port" needs a blank before the path, "Device=" does not.
  const std::string naming = std::string(option) + (option.ends_with('=') ? "" : " ");
  return {true, shown + from + " " + what + ": not opened; to use it all the same, name it with " + naming + shown};
}

}  // namespace vuvi::frontend
