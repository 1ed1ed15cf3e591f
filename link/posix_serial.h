// Serial ports through termios: the stand-in for the COM port functions the
// tool was designed around, with their read time-out semantics.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "link/serial_port.h"

namespace vuvi::link {

class PosixSerialSystem final : public SerialSystem {
 public:
  // Refuses anything that is not a terminal device, and a device another
  // process holds.
  OpenResult Open(const std::string& device_path) override;
};

// The terminal settings for a line, starting from whatever the device had:
// raw bytes, no flow control, modem status ignored. Nothing for settings a
// tty cannot take (an unknown baud rate, XON equal to XOFF).
std::optional<termios> LineTermios(const LineSettings& settings, termios base);

// "cannot open /dev/ttyS1: Permission denied", with a hint about the
// dialout group where access was refused.
std::string DescribeOpenFailure(const std::string& device_path, int error);

}  // namespace vuvi::link
