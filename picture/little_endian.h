// Little-endian fields of the Windows picture formats (BMP, ICO).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vuvi::picture {

// The width-byte (1 to 4) field at `at`; the caller has checked the bounds.
inline std::uint32_t Le(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

}  // namespace vuvi::picture
