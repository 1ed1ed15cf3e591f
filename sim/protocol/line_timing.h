// Time on a 9600 baud 8E1 line: a character is a start bit, eight data bits,
// a parity bit and a stop bit.
#pragma once

#include <chrono>

namespace vuvi::sim {

inline constexpr std::chrono::nanoseconds kCharacterTime{11'000'000'000LL / 9600};  // 1.1458 ms

// The host's turnaround after a frame of n + 1 bytes (n before the check
// byte): n + 2 character times at 873 characters per second. A terminal that
// waits this long never answers into a host that is still keying its RTS.
inline constexpr std::chrono::nanoseconds HostTurnaround(int n) {
  return std::chrono::nanoseconds((n + 2) * 1'000'000'000LL / 873);
}

}  // namespace vuvi::sim
