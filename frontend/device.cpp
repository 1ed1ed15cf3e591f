/*
 * Turns a port option, an environment value or the default number into a device path, and
 * remembers which of them it came from. All three pass through DevicePathForName(), so COM names
 * mean the same everywhere.
 */
#include "frontend/device.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vuvi::frontend {

std::string PortDeviceName(std::int16_t port_number) {
  switch (port_number) {
    case 2: return "COM2";
    case 3: return "com3";
    case 4: return "com4";
    default: return "com1";
  }
}

std::string DevicePathForName(const std::string& name) {
  if (name.size() > 3) {
    std::string prefix = name.substr(0, 3);
    // The unsigned char parameter matters: std::tolower is undefined for negative char values.
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return std::tolower(c); });
    unsigned number = 0;
    const char* first = name.data() + 3;
    const char* last = name.data() + name.size();
    auto [end, error] = std::from_chars(first, last, number);
    // The whole rest must be a number: "COM2" gives /dev/ttyS1, while "com1x" or an overflowing
    // number stays a path. Zero is excluded because number - 1 would wrap around.
    if (prefix == "com" && error == std::errc{} && end == last && number >= 1) {
      return "/dev/ttyS" + std::to_string(number - 1);
    }
  }
  return name;
}

std::string PortDevicePath(std::int16_t port_number) {
  return DevicePathForName(PortDeviceName(port_number));
}

ChosenDevice ChooseDevice(const std::optional<std::string>& port_option, const std::optional<std::string>& env_port) {
  if (port_option) return {DevicePathForName(*port_option), PortSource::Option};
  if (env_port && !env_port->empty()) return {DevicePathForName(*env_port), PortSource::Environment};
  return {PortDevicePath(kDefaultPortNumber), PortSource::Default};
}

}  // namespace vuvi::frontend
