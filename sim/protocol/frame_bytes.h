// The terminal's side of the frame layout, written apart from the tool's on
// purpose: the simulator is the tests' second opinion on every frame, so it
// checks them with code of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vuvi::sim {

using Byte = std::uint8_t;

// The XOR of every byte given: what a frame's last byte must be.
inline Byte XorOf(std::span<const Byte> bytes) {
  Byte sum = 0;
  for (const Byte b : bytes) sum = static_cast<Byte>(sum ^ b);
  return sum;
}

// A byte as the terminal's documentation writes it: two upper-case hex digits.
inline std::string HexOf(Byte value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace vuvi::sim
