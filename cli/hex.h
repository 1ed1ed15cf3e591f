// A byte as vuvictl prints it everywhere: two upper-case hex digits.
#pragma once

#include <cstdint>
#include <string>

namespace vuvi::cli {

inline std::string HexByte(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace vuvi::cli
