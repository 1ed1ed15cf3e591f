// Serial ports through termios, with the read time-out semantics the
// terminal's timing was designed around. Every system
// call goes through SystemCalls and every wait through the Clock, so a model
// of a driver can stand in for the kernel.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "link/clock.h"
#include "link/port_lock.h"
#include "link/serial_port.h"
#include "link/system_calls.h"

namespace vuvi::link {

class PosixSerialSystem final : public SerialSystem {
 public:
  // The kernel's calls and this machine's clock.
  PosixSerialSystem();
  // Both must outlive this object and every port it opens. Lock files go
  // to lock_directory (see port_lock.h); with "" there are none.
  PosixSerialSystem(SystemCalls& calls, Clock& clock, std::string lock_directory = kPortLockDirectory);

  // Refuses anything that is not a terminal device, and a device another
  // process holds, without touching the line of that process.
  OpenResult Open(const std::string& device_path, const LineSettings& line = {},
                  const PortTimeouts& timeouts = {}) override;

 private:
  SystemCalls& calls_;
  Clock& clock_;
  std::string lock_directory_;
};

// The terminal settings for a line, starting from whatever the device had:
// raw bytes, no flow control, modem status ignored. Nothing for settings a
// tty cannot take (an unknown baud rate, XON equal to XOFF).
std::optional<termios> LineTermios(const LineSettings& settings, termios base);

// How long `characters` characters take on the line: start bit, data bits,
// parity bit and stop bits each.
std::chrono::nanoseconds LineTime(const LineSettings& settings, std::size_t characters);

// "cannot open /dev/ttyS1: Permission denied", with a hint about the
// dialout group where access was refused, and the holder of a busy device
// where it is known ("vuvictl, process 4711").
std::string DescribeOpenFailure(const std::string& device_path, int error, const std::string& holder = {});

}  // namespace vuvi::link
