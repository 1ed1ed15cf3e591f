#include "sim/gui/lcd_render.h"

namespace vuvi::sim {

QImage RenderLcd(const LcdState& state, bool cursor_phase) {
  QImage image(kLcdColumns, kLcdRows, QImage::Format_RGB32);
  // The cursor marks where the next character will go: a cell that would
  // not fit the row goes to the start of the next one.
  const bool wraps = state.text_x + kCellWidth > kLcdColumns;
  const int cell_left = wraps ? 0 : state.text_x;
  const int cell_right = cell_left + kCellWidth;  // exclusive
  const int cell_top = (wraps ? (state.text_y + 1) % (kLcdRows / 8) : state.text_y) * 8;
  for (int y = 0; y < kLcdRows; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kLcdColumns; ++x) {
      bool dark = state.Pixel(x, y);
      const bool in_cell = x >= cell_left && x < cell_right && y >= cell_top && y < cell_top + 8;
      if (in_cell && state.cursor_style == kCursorUnderline && y == cell_top + 7) dark = true;
      if (in_cell && state.cursor_style == kCursorBlinkInverse && cursor_phase) dark = !dark;
      if (state.inverse) dark = !dark;
      line[x] = (dark ? kLcdInk : kLcdGround).rgb();
    }
  }
  return image;
}

}  // namespace vuvi::sim
