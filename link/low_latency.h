// A USB adapter that reports its line status in packets (ftdi_sio) sends
// one per latency timer: 16 ms by default, 1 ms while the port has
// ASYNC_LOW_LATENCY set (ftdi_sio's set_serial_info() writes the timer).
// The flag is set while the port is open and put back at close.
//
// Old chips (the SIO, FT8U232AM) have a fixed timer: the kernel takes the
// flag without changing anything, so a report still comes every 16 ms
// (40 ms on the SIO). Nothing tells this apart; "sent" is then found from
// the output queue (see sent_watch.h).
#pragma once

#include <linux/serial.h>

#include <optional>

#include "link/system_calls.h"

namespace vuvi::link {

// Sets ASYNC_LOW_LATENCY on the open port: the settings to put back at
// close, or nothing where it was set already or the driver refused it.
std::optional<serial_struct> RequestLowLatency(SystemCalls& calls, int fd);
void RestoreSerialSettings(SystemCalls& calls, int fd, const serial_struct& before);

}  // namespace vuvi::link
