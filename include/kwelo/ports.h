// The serial devices of this machine, found without opening any (an open
// raises RTS and DTR on a bus that may be in use): 8250 ports with a UART
// behind them, USB serial adapters, USB CDC devices and Bluetooth links;
// and the simulated terminals (kwelosim) that this user runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kwelo/export.h"

namespace kwelo {

enum class PortKind {
  Serial,     // a device of the machine
  Simulated,  // a kwelosim's pseudo-terminal
};

struct PortInfo {
  PortKind kind = PortKind::Serial;
  std::string path;                        // the device node, e.g. /dev/ttyUSB0 or /dev/pts/3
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
  // The kernel writes its messages here (booted with console=ttyS0), and
  // a login prompt usually waits on it; unknown where neither
  // /proc/consoles nor sysfs tells.
  std::optional<bool> console;
  // The session it is the controlling terminal of: a getty or a login
  // shell ("agetty, process 812", several joined by "; "); "" for none;
  // unknown where /proc cannot be read.
  std::optional<std::string> login;
  // Of a simulated terminal: the simulator serving it ("kwelosim, process 4711").
  std::optional<std::string> served_by;
};

// Where ListPorts looks: other trees laid out as sysfs, /dev and /proc
// are, and another folder of simulators' registrations.
struct PortScan {
  std::string sysfs_root = "/sys";
  std::string dev_root = "/dev";
  std::string proc_root = "/proc";
  // Unset: this user's, $XDG_RUNTIME_DIR/kwelosim (else /tmp/kwelosim-UID).
  std::optional<std::string> simulator_directory;
};

// In order: ttyS*, ttyUSB*, ttyACM*, rfcomm*, each by number, then the
// simulated terminals by the simulator's process number.
KWELO_API std::vector<PortInfo> ListPorts(const PortScan& scan);
KWELO_API std::vector<PortInfo> ListPorts(const std::string& sysfs_root = "/sys", const std::string& dev_root = "/dev");

// The port in the words of `vuvictl ports` after its path: what it is, who
// has it and whether this user may open it, e.g. "ftdi_sio, USB 0403:6001
// FTDI FT232R USB UART, serial A10K1234; free; you may open it", "serial;
// kernel console; you may open it", "simulated terminal (kwelosim, process
// 4711); free; you may open it". Printable whatever the device calls itself.
KWELO_API std::string DescribePort(const PortInfo& port);

// Who else is on the device at a path (through any links), found as
// ListPorts finds it: the kernel console writes there, a getty or login
// shell has it as its terminal ("agetty, process 812"; "" for none).
struct DeviceOwners {
  bool console = false;
  std::string login;
  bool Any() const { return console || !login.empty(); }
};
KWELO_API DeviceOwners OwnersOf(const std::string& device_path, const PortScan& scan = {});

// Text as the device list shows names it does not trust: control
// characters and malformed UTF-8 escaped.
KWELO_API std::string Printable(const std::string& text);

}  // namespace kwelo
