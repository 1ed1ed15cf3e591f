/*
 * Keeps key codes in the order pressed and hands them out together as a fixed five-slot array,
 * zero-filled behind the last key.
 */
#include "sim/model/key_buffer.h"

#include "sim/model/key_codes.h"

namespace vuvi::sim {

bool KeyBuffer::Press(std::uint8_t code) {
  if (code == kNoKey || keys_.size() >= kKeyBufferSize) return false;
  keys_.push_back(code);
  return true;
}

std::array<std::uint8_t, kKeyBufferSize> KeyBuffer::Take() {
  std::array<std::uint8_t, kKeyBufferSize> slots{};
  for (std::size_t i = 0; i < keys_.size(); ++i) slots[i] = keys_[i];
  keys_.clear();
  return slots;
}

}  // namespace vuvi::sim
