/*
 * Passes port listing, description and ownership on to the link code, converting between the
 * public types and the link's own where they differ.
 */
#include "kwelo/ports.h"

#include "link/console_ttys.h"
#include "link/port_description.h"
#include "link/serial_ports.h"

namespace kwelo {

std::vector<PortInfo> ListPorts(const PortScan& scan) {
  vuvi::link::SerialPortScan internal;
  // Assigns only the PortScan part of internal; anything SerialPortScan adds keeps its initial
  // value.
  static_cast<PortScan&>(internal) = scan;
  return vuvi::link::ListSerialPorts(internal);
}

std::vector<PortInfo> ListPorts(const std::string& sysfs_root, const std::string& dev_root) {
  return vuvi::link::ListSerialPorts(sysfs_root, dev_root);
}

std::string DescribePort(const PortInfo& port) {
  return vuvi::link::DescribePort(port);
}

// Only the sysfs and proc roots of the scan matter here.
DeviceOwners OwnersOf(const std::string& device_path, const PortScan& scan) {
  const vuvi::link::TtyOwners owners = vuvi::link::OwnersOf(device_path, scan.sysfs_root, scan.proc_root);
  return DeviceOwners{owners.console, owners.login};
}

std::string Printable(const std::string& text) {
  return vuvi::link::Printable(text);
}

}  // namespace kwelo
