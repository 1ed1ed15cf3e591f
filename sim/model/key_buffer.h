// The terminal's key buffer: up to five codes, oldest first; a key pressed
// while it is full is lost, as on the device.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vuvi::sim {

inline constexpr std::size_t kKeyBufferSize = 5;

class KeyBuffer {
 public:
  // False when the key was not stored: the buffer is full, or the code is
  // the "no key" filler 00.
  bool Press(std::uint8_t code);
  // The five slots for the key buffer reply (empty ones 00); empties the buffer.
  std::array<std::uint8_t, kKeyBufferSize> Take();
  void Clear() { keys_.clear(); }
  const std::vector<std::uint8_t>& Pending() const { return keys_; }

 private:
  std::vector<std::uint8_t> keys_;
};

}  // namespace vuvi::sim
