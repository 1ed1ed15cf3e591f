// COM port numbers and names, as the window and vuvictl know them, for the
// serial devices of Linux.
#pragma once

#include <cstdint>
#include <string>

namespace vuvi::startup {

// "com1", "COM2", "com3", "com4"; any other number gives "com1".
std::string PortDeviceName(std::int16_t port_number);
// COMn (any letter case) to /dev/ttyS(n-1); anything else is taken as a path.
std::string DevicePathForName(const std::string& name);
// Both: the device of a port number.
std::string PortDevicePath(std::int16_t port_number);

}  // namespace vuvi::startup
