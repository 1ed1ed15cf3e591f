// `vuvictl ports`: the serial devices of the machine, a line each or as JSON.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "kwelo/ports.h"

namespace vuvi::cli {

// "/dev/ttyUSB0 (/dev/serial/by-id/usb-FTDI_...): ftdi_sio, USB 0403:6001
// FTDI FT232R USB UART, serial A10K1234; free; you may open it" (one line).
std::string PortLine(const kwelo::PortInfo& port);

// An array of objects with the keys path, stable_path, driver, vid, pid,
// manufacturer, product, serial, in_use_by and accessible; null where
// unknown. Ends with a newline.
std::string PortsJson(const std::vector<kwelo::PortInfo>& ports);

// The list of this machine's devices on out; the exit status.
int ListPortsCommand(bool json, std::ostream& out, std::ostream& err);
// The same for a list already found.
int WritePortList(const std::vector<kwelo::PortInfo>& ports, bool json, std::ostream& out, std::ostream& err);

}  // namespace vuvi::cli
