// The window's port names on the command line: COM1, COM2, ... (any letter
// case) name /dev/ttyS0, /dev/ttyS1, ...; anything else is a device path.
#pragma once

#include <string>

namespace vuvi::cli {

// The window's port 2, vuvictl's default.
inline constexpr char kDefaultPortName[] = "COM2";

std::string DevicePathForName(const std::string& name);

}  // namespace vuvi::cli
