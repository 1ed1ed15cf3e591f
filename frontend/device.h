// Which device a front end opens: COM port names as the terminal's original
// host numbered them, the device opened when none is named, --port and
// VUVI_PORT. One meaning in every program: COM1 to COM4 are /dev/ttyS0 to
// /dev/ttyS3 wherever a name is given. (--simulate: simulation.h.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vuvi::frontend {

// The port a program opens when told none: COM2.
inline constexpr std::int16_t kDefaultPortNumber = 2;

// "com1", "COM2", "com3", "com4"; any other number gives "com1".
std::string PortDeviceName(std::int16_t port_number);
// COMn (any letter case) to /dev/ttyS(n-1); anything else is taken as a path.
std::string DevicePathForName(const std::string& name);
// Both: the device of a port number.
std::string PortDevicePath(std::int16_t port_number);

// How the device came to be the one to open: named with --port, from
// $VUVI_PORT, the default port, or picked by the user from a list (the
// window's port dialog).
enum class PortSource { Option, Environment, Default, Picked };

struct ChosenDevice {
  std::string path;
  PortSource source = PortSource::Default;
};

// --port if given, else $VUVI_PORT if set and not empty (an empty one is
// unset), else COM2; names mapped as above.
ChosenDevice ChooseDevice(const std::optional<std::string>& port_option, const std::optional<std::string>& env_port);

}  // namespace vuvi::frontend
