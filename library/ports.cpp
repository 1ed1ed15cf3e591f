/*
 * Passes both roots unchanged to the link code's lister and returns its list.
 */
#include "kwelo/ports.h"

#include "link/serial_ports.h"

namespace kwelo {

std::vector<PortInfo> ListPorts(const std::string& sysfs_root, const std::string& dev_root) {
  return vuvi::link::ListSerialPorts(sysfs_root, dev_root);
}

}  // namespace kwelo
