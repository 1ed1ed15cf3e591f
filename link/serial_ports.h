// The serial devices of this machine, found from sysfs without opening any:
// an open raises RTS and DTR, on a bus that may be in use. Listed are 8250
// style ports (ttyS*) with a UART behind them, USB serial adapters (ttyUSB*),
// USB modems and CDC devices (ttyACM*) and Bluetooth serial links (rfcomm*),
// then the simulated terminals registered by running simulators. Each says
// who is on it: a program that has it open, the kernel console, a login.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kwelo/ports.h"
#include "link/port_lock.h"

namespace vuvi::link {

// The public description, used as it is: one copy of the fields.
using SerialPortInfo = kwelo::PortInfo;

// The public roots, and seams of the tests.
struct SerialPortScan : kwelo::PortScan {
  std::string lock_directory = kPortLockDirectory;
  // Whether this user may read and write the node; access(2) if unset.
  std::function<bool(const std::string& node)> may_open;
};

// Ordered by kind (ttyS, ttyUSB, ttyACM, rfcomm), then by number; the
// simulated terminals last, by their simulator's process number.
std::vector<SerialPortInfo> ListSerialPorts(const SerialPortScan& scan);
std::vector<SerialPortInfo> ListSerialPorts(const std::string& sysfs_root = "/sys",
                                            const std::string& dev_root = "/dev");

// The device's /dev/serial/by-id/ link, where udev made one.
std::optional<std::string> StableNameOf(const std::string& device_path, const std::string& dev_root = "/dev");
// "/dev/ttyUSB0 (/dev/serial/by-id/usb-FTDI_...)" where there is a stable
// name the path is not already; else the path alone. For messages.
std::string WithStableName(const std::string& device_path, const std::string& dev_root = "/dev");

}  // namespace vuvi::link
