// Bytes as every trace of this terminal shows them: "3 Byte: 02 52 50 ".
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kwelo {

// Two upper-case hex digits, high nibble first.
inline std::string HexByte(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

// The decimal count, " Byte: ", then each byte in hex and a space.
inline std::string ByteTrace(std::span<const std::uint8_t> bytes) {
  std::string text = std::to_string(bytes.size()) + " Byte: ";
  text.reserve(text.size() + 3 * bytes.size());
  for (std::uint8_t b : bytes) {
    text += HexByte(b);
    text += ' ';
  }
  return text;
}

}  // namespace kwelo
