// One operation per command of the terminal's protocol. Each builds its
// request in a buffer of its own, runs one exchange and reduces the result
// code to 0 (accepted) or -1 (anything else).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kwelo/limits.h"
#include "link/exchange.h"

namespace vuvi::commands {

using link::Byte;

inline constexpr std::size_t kMaxTextBytes = kwelo::kMaxTextBytes;
inline constexpr std::size_t kMaxGraphicsBytes = kwelo::kMaxGraphicsBytes;
inline constexpr std::size_t kKeyCount = kwelo::kKeyCount;

// Display modes and text-cursor styles as the terminal numbers them.
inline constexpr Byte kNormalVideo = 0x00;
inline constexpr Byte kInverseVideo = 0x01;
inline constexpr Byte kCursorOff = 0x00;
inline constexpr Byte kCursorUnderline = 0x80;
inline constexpr Byte kCursorBlinkInverse = 0xFF;

class TerminalCommands {
 public:
  explicit TerminalCommands(link::Link& link) : link_(link) {}

  std::int16_t CmdReset();
  std::int16_t CmdClearScreen();
  std::int16_t CmdSetDisplayMode(Byte mode);
  std::int16_t CmdSetCursorMode(Byte style);
  std::int16_t CmdSetTextCursor(Byte x, Byte y);
  std::int16_t CmdSetGraphicCursor(Byte x, Byte y);
  // utf8_text is converted to Windows-1252 and cut after its 14th byte.
  std::int16_t CmdPrintString(std::string_view utf8_text);
  // At most 16 of the count bytes are sent.
  std::int16_t CmdWriteGraphics(std::span<const Byte> data, std::int16_t count);
  // keys (at least 5 elements) receives the five key bytes, only on success.
  std::int16_t CmdReadKeyBuffer(std::span<Byte> keys);

  link::Link& Link() { return link_; }

 private:
  link::Link& link_;
};

}  // namespace vuvi::commands
