/*
 * Maps COM names to serial device paths and returns every other name unchanged.
 */
#include "cli/port_name.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vuvi::cli {

std::string DevicePathForName(const std::string& name) {
  if (name.size() > 3) {
    std::string prefix = name.substr(0, 3);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return std::tolower(c); });
    unsigned number = 0;
    const char* last = name.data() + name.size();
    auto [end, error] = std::from_chars(name.data() + 3, last, number);
    // The whole rest must be a number: COM2 gives /dev/ttyS1, while COM2x, COM0 and a number too
    // large for unsigned stay as typed.
    if (prefix == "com" && error == std::errc{} && end == last && number >= 1) {
      return "/dev/ttyS" + std::to_string(number - 1);
    }
  }
  return name;
}

}  // namespace vuvi::cli
