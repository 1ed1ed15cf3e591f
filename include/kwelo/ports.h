// The serial devices of this machine, found without opening any (an open
// raises RTS and DTR on a bus that may be in use): 8250 ports with a UART
// behind them, USB serial adapters, USB CDC devices and Bluetooth links.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kwelo/export.h"

namespace kwelo {

struct PortInfo {
  std::string path;                        // the device node, e.g. /dev/ttyUSB0
  std::optional<std::string> stable_path;  // its /dev/serial/by-id/ link, where udev made one
  std::optional<std::string> driver;       // the kernel driver, e.g. ftdi_sio
  std::optional<std::string> vid, pid;     // of the USB device: four hex digits each
  // As the USB device names itself (untrusted text: it may hold control
  // characters).
  std::optional<std::string> manufacturer, product, serial;
  // Who has it open ("vuvictl, process 4711", several joined by "; "); ""
  // when no one as far as could be seen; unknown when some processes could
  // not be looked at (other users', for anyone but root) and none of those
  // that could holds it.
  std::optional<std::string> in_use_by;
  std::optional<bool> accessible;  // this user may open it; unknown without a device node
  std::string access_group;        // where not accessible: the group to join, if that helps
};

// In order: ttyS*, ttyUSB*, ttyACM*, rfcomm*, each by number. The roots can
// be other trees laid out as sysfs and /dev are.
KWELO_API std::vector<PortInfo> ListPorts(const std::string& sysfs_root = "/sys", const std::string& dev_root = "/dev");

}  // namespace kwelo
