// What the line physically allows at 9600 baud 8E1: the floor every timed
// exchange is held against.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "sim/protocol/line_timing.h"
#include "sim/simulated_terminal.h"

namespace vuvi::bench {

// Start bit, 8 data bits, parity and stop bit: 1.1458 ms.
inline constexpr double kCharacterMs = std::chrono::duration<double, std::milli>(sim::kCharacterTime).count();
// The read that collects a reply ends this long after its last byte.
inline constexpr double kReadIntervalMs = 4.0;

// n + 2 character times at 873 characters per second, for a frame of n + 1 bytes.
double TurnaroundMs(std::size_t n);

// The request on the line, the turnaround, the reply on the line and the
// read interval that ends the read. Both counts include the check byte.
double ExchangeFloorMs(std::size_t request_bytes, std::size_t reply_bytes);

// A whole picture: 31 frames of 19 bytes and one of 11, each answered by 3.
double UploadFloorMs();

// The floor of what a simulated terminal recorded: each frame it received
// with the reply it sent to it.
double FloorOfRecordsMs(const std::vector<sim::FrameRecord>& records);

// The spin a no-reply upload must spend keying the line: the turnarounds of
// its 32 frames.
double UploadSpinMs();

}  // namespace vuvi::bench
