// How a port of the device list is put into words, the same in every front
// end: `vuvictl ports`, the window's port dialog and Python's kwelo.ports().
#pragma once

#include <string>

#include "link/serial_ports.h"

namespace vuvi::link {

// What it is, who has it and whether this user may open it, e.g.
// "ftdi_sio, USB 0403:6001 FTDI FT232R USB UART, serial A10K1234; free; you may open it",
// "serial; kernel console; you may open it" or
// "simulated terminal (kwelosim, process 4711); free; you may open it".
// The device's and the processes' own texts are made printable.
std::string DescribePort(const SerialPortInfo& port);

// Someone is known to be on it: the kernel console, a login, or a program
// that has it open.
bool Claimed(const SerialPortInfo& port);

// Control characters as '?': USB strings and process names are whatever
// the device or the process chose, and must not steer a terminal.
std::string Printable(const std::string& text);

}  // namespace vuvi::link
