#include "kwelo/ports.h"

#include "link/serial_ports.h"

namespace kwelo {

std::vector<PortInfo> ListPorts(const std::string& sysfs_root, const std::string& dev_root) {
  std::vector<PortInfo> ports;
  for (auto& found : vuvi::link::ListSerialPorts(sysfs_root, dev_root)) {
    ports.push_back({std::move(found.path), std::move(found.stable_path), std::move(found.driver), std::move(found.vid),
                     std::move(found.pid), std::move(found.manufacturer), std::move(found.product),
                     std::move(found.serial), std::move(found.in_use_by), found.accessible,
                     std::move(found.access_group)});
  }
  return ports;
}

}  // namespace kwelo
