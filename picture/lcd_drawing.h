// The LCD's 504-byte display image drawn for people to look at, one pixel
// per LCD pixel: what `vuvictl pack` writes, and how kwelosim shows its LCD.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

namespace vuvi::picture {

// In the LCD's bank order: byte i is column i mod 84 of bank i div 84, bit j
// row 8 * bank + j; a set bit is dark.
using LcdBytes = std::array<std::uint8_t, 504>;

// Whether the pixel at column x, row y is dark.
bool DarkAt(const LcdBytes& image, int x, int y);

// 48 lines of 84 characters, '#' dark and '.' light.
void WriteAsciiDrawing(std::ostream& out, const LcdBytes& image);

// An 84 x 48 black-and-white PNG picture (with Qt's image writer).
void WritePngDrawing(std::ostream& out, const LcdBytes& image);

}  // namespace vuvi::picture
