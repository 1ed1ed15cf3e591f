/*
 * Unpacks single pixels from the display bytes and prints them as rows of text.
 */
#include "picture/lcd_drawing.h"

namespace vuvi::picture {

namespace {

constexpr int kColumns = 84;
constexpr int kRows = 48;

}  // namespace

bool DarkAt(const LcdBytes& image, int x, int y) {
  // Pixel (3, 10) is bit 2 of byte 87; no bounds are checked.
  return ((image[static_cast<std::size_t>((y / 8) * kColumns + x)] >> (y % 8)) & 1) != 0;
}

void WriteAsciiDrawing(std::ostream& out, const LcdBytes& image) {
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) out << (DarkAt(image, x, y) ? '#' : '.');
    out << '\n';
  }
}

}  // namespace vuvi::picture
