// A snapshot of the simulated terminal: the LCD image in the controller's own
// byte order, the display settings, both cursors and the pending keys.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vuvi::sim {

inline constexpr int kLcdColumns = 84;
inline constexpr int kLcdBanks = 6;  // bands of 8 rows
inline constexpr int kLcdRows = kLcdBanks * 8;
inline constexpr int kLcdImageBytes = kLcdColumns * kLcdBanks;  // 504

// Text cells are a 5-column glyph plus one blank column, one bank high.
inline constexpr int kCellWidth = 6;
inline constexpr int kTextRows = kLcdBanks;

// Text-cursor styles, as the K command numbers them.
inline constexpr std::uint8_t kCursorOff = 0x00;
inline constexpr std::uint8_t kCursorUnderline = 0x80;
inline constexpr std::uint8_t kCursorBlinkInverse = 0xFF;

using LcdImage = std::array<std::uint8_t, kLcdImageBytes>;

// Whether the pixel at column x, row y is set in the image; false outside
// the screen.
inline bool PixelSet(const LcdImage& image, int x, int y) {
  if (x < 0 || x >= kLcdColumns || y < 0 || y >= kLcdRows) return false;
  return (image[static_cast<std::size_t>((y / 8) * kLcdColumns + x)] >> (y % 8)) & 1;
}

struct LcdState {
  // Byte i: column i % 84, bank i / 84, bit 0 = top row of the bank.
  LcdImage image{};
  bool inverse = false;
  std::uint8_t cursor_style = kCursorOff;
  int text_x = 0, text_y = 0;          // pixel column, text row (bank)
  int graphics_x = 0, graphics_y = 0;  // pixel column, bank
  std::vector<std::uint8_t> keys;      // pending key codes, oldest first

  // True when the pixel at column x, row y is dark in the image, before
  // inverse video is applied; false outside the screen.
  bool Pixel(int x, int y) const { return PixelSet(image, x, y); }
};

}  // namespace vuvi::sim
