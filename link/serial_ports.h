// The serial devices of this machine, found from sysfs without opening any:
// an open raises RTS and DTR, on a bus that may be in use. Listed are 8250
// style ports (ttyS*) with a UART behind them, USB serial adapters (ttyUSB*),
// USB modems and CDC devices (ttyACM*) and Bluetooth serial links (rfcomm*).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/port_lock.h"

namespace vuvi::link {

struct SerialPortInfo {
  std::string path;                                          // the device node, e.g. /dev/ttyUSB0
  std::optional<std::string> stable_path;                    // its /dev/serial/by-id/ link, where udev made one
  std::optional<std::string> driver;                         // the kernel driver, e.g. ftdi_sio
  std::optional<std::string> vid, pid;                       // of the USB device, four hex digits each
  std::optional<std::string> manufacturer, product, serial;  // as the USB device names itself
  // Who has the device open, "name, process N" joined by "; ": our lock
  // file's holder and processes whose descriptors this user may look at.
  // "" when no one, as far as could be seen; unknown where some processes
  // could not be looked at (other users', for anyone but root).
  std::optional<std::string> in_use_by;
  // Whether this user may open it for reading and writing; unknown without
  // a device node.
  std::optional<bool> accessible;
  // Where it is not accessible: the group whose members may open it, if
  // any ("dialout").
  std::string access_group;
};

struct SerialPortScan {
  std::string sysfs_root = "/sys";
  std::string dev_root = "/dev";
  std::string proc_root = "/proc";
  std::string lock_directory = kPortLockDirectory;
  // Whether this user may read and write the node; access(2) if unset.
  std::function<bool(const std::string& node)> may_open;
};

// Ordered by kind (ttyS, ttyUSB, ttyACM, rfcomm), then by number.
std::vector<SerialPortInfo> ListSerialPorts(const SerialPortScan& scan);
std::vector<SerialPortInfo> ListSerialPorts(const std::string& sysfs_root = "/sys",
                                            const std::string& dev_root = "/dev");

// The device's /dev/serial/by-id/ link, where udev made one.
std::optional<std::string> StableNameOf(const std::string& device_path, const std::string& dev_root = "/dev");
// "/dev/ttyUSB0 (/dev/serial/by-id/usb-FTDI_...)" where there is a stable
// name the path is not already; else the path alone. For messages.
std::string WithStableName(const std::string& device_path, const std::string& dev_root = "/dev");

}  // namespace vuvi::link
