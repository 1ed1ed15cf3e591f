// A terminal someone else is on (the kernel console, a getty, a login
// shell) is opened only when the user named it with --port or picked it
// from a list, and then with a warning: a default or VUVI_PORT that
// happens to resolve to it sent the frames into the kernel's log or a
// stranger's session. One rule for the window and vuvictl, in one wording.
#pragma once

#include <string>
#include <string_view>

#include "frontend/device.h"

namespace vuvi::frontend {

struct ConsoleVerdict {
  bool refused = false;
  // "" when no one else is on it; else one line for stderr, without the
  // program's name: why it was refused, or the warning.
  std::string message;
};

// The roots are for tests: other trees laid out as sysfs and /proc are.
// option is how the user names a port: "--port" (the path after a blank),
// or a setting such as LCDd's "Device=" (the path right after it); PortSource
// Option stands for it.
ConsoleVerdict CheckConsolePort(const std::string& device, PortSource source, const std::string& sysfs_root = "/sys",
                                const std::string& proc_root = "/proc", std::string_view option = "--port");

}  // namespace vuvi::frontend
