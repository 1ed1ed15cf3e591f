// The LCD controller of the terminal: a 504-byte image in bank order, the
// video mode, the text-cursor style and the text and graphics cursors. The
// callers have already checked the arguments' ranges.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/model/lcd_state.h"

namespace vuvi::sim {

class LcdModel {
 public:
  // Cleared screen, normal video, no text cursor, both cursors at 0, 0.
  void Reset();
  // Cleared screen and both cursors at 0, 0; the video mode and style stay.
  void Clear();
  void SetInverse(bool inverse) { inverse_ = inverse; }
  void SetCursorStyle(std::uint8_t style) { cursor_style_ = style; }
  void SetTextCursor(int x, int row);
  void SetGraphicsCursor(int x, int bank);
  // Draws each byte as a 6-pixel cell at the text cursor. A cell that would
  // not fit on the row goes to the start of the next one; the last row wraps
  // to the first.
  void Print(std::span<const std::uint8_t> text);
  // Stores each byte at the graphics cursor's column and bank, the column
  // running on into the next bank and from the last bank into the first.
  void WriteGraphics(std::span<const std::uint8_t> data);

  // Fills everything but the keys.
  void CopyTo(LcdState& state) const;

 private:
  void NextTextRow();

  std::array<std::uint8_t, kLcdImageBytes> image_{};
  bool inverse_ = false;
  std::uint8_t cursor_style_ = kCursorOff;
  int text_x_ = 0, text_y_ = 0;
  int graphics_x_ = 0, graphics_y_ = 0;
};

}  // namespace vuvi::sim
