// Carries out one request frame on the LCD and the key buffer and builds the
// reply. A frame with a wrong check byte, an unknown letter or bad arguments
// changes nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/model/key_buffer.h"
#include "sim/model/lcd_model.h"
#include "sim/protocol/reply_frame.h"

namespace vuvi::sim {

inline constexpr std::size_t kMaxPrintBytes = 14;
inline constexpr std::size_t kMaxGraphicsBytes = 16;

class CommandExecutor {
 public:
  struct Outcome {
    Byte status = kStatusAccepted;
    std::vector<Byte> reply;
  };

  // frame: length byte first, check byte last, exactly length + 1 bytes.
  Outcome Execute(std::span<const Byte> frame);

  LcdModel& Lcd() { return lcd_; }
  KeyBuffer& Keys() { return keys_; }
  LcdState Snapshot() const;

 private:
  Byte Run(Byte letter, std::span<const Byte> args, std::vector<Byte>& payload);

  LcdModel lcd_;
  KeyBuffer keys_;
};

}  // namespace vuvi::sim
