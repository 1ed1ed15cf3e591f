/*
 * Draws text into a display image whose bytes each hold eight rows of one column, the top row in
 * bit 0.
 */
#include "bench/status_page.h"

#include <cstdint>

#include "sim/model/font5x7.h"

namespace vuvi::bench {

void WriteText(commands::DisplayImage& page, int x, int y, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto glyph = sim::Glyph(static_cast<std::uint8_t>(text[i]));
    for (int col = 0; col < sim::kGlyphWidth; ++col) {
      for (int row = 0; row < sim::kGlyphHeight; ++row) {
        const int px = x + 8 * static_cast<int>(i) + col, py = y + row;
        if (px < 0 || px >= commands::kLcdWidth || py < 0 || py >= commands::kLcdHeight) continue;
        // Row 10 lies in the second band of bytes (10 / 8 = 1), at bit 10 % 8 = 2.
        auto& byte = page[static_cast<std::size_t>((py / 8) * commands::kLcdWidth + px)];
        const auto bit = static_cast<std::uint8_t>(1u << (py % 8));
        // Unset glyph pixels are cleared, so new text replaces old.
        byte = (glyph[static_cast<std::size_t>(col)] >> row) & 1 ? static_cast<std::uint8_t>(byte | bit)
                                                                 : static_cast<std::uint8_t>(byte & ~bit);
      }
    }
  }
}

}  // namespace vuvi::bench
