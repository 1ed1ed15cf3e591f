// `vuvictl ports`: the serial devices of the machine and the simulated
// terminals running, a line each or as JSON.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "kwelo/ports.h"

namespace vuvi::cli {

// "/dev/ttyUSB0 (/dev/serial/by-id/usb-FTDI_...): ftdi_sio, USB 0403:6001
// FTDI FT232R USB UART, serial A10K1234; free; you may open it" (one line:
// the path, then the library's description).
std::string PortLine(const kwelo::PortInfo& port);

// An array of objects with the keys path, kind ("serial" or "simulated"),
// stable_path, driver, vid, pid, manufacturer, product, serial, in_use_by,
// console, login, served_by, accessible and description; null where
// unknown or not applying. Ends with a newline.
std::string PortsJson(const std::vector<kwelo::PortInfo>& ports);

// The list of this machine's devices on out; the exit status.
int ListPortsCommand(bool json, std::ostream& out, std::ostream& err);
// The same for a list already found.
int WritePortList(const std::vector<kwelo::PortInfo>& ports, bool json, std::ostream& out, std::ostream& err);

}  // namespace vuvi::cli
