#include "sim/gui/lcd_render.h"

#include <algorithm>

namespace vuvi::sim {

QImage RenderLcd(const LcdState& state, bool cursor_phase) {
  QImage image(kLcdColumns, kLcdRows, QImage::Format_RGB32);
  const int cell_left = state.text_x;
  const int cell_right = std::min(state.text_x + kCellWidth, kLcdColumns);  // exclusive
  const int cell_top = state.text_y * 8;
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
