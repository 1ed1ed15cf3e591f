// The terminal's character set: 5 x 7 glyphs for printable ASCII and the
// German letters, degree and euro signs of Windows-1252. Bytes with no glyph
// draw a hollow box so that a wrong encoding shows on the screen.
#pragma once

#include <array>
#include <cstdint>

namespace vuvi::sim {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// The glyph as five column bytes, left to right, bit 0 = top row (the LCD's
// own layout, so a column goes into the image as it is).
using GlyphColumns = std::array<std::uint8_t, kGlyphWidth>;

GlyphColumns Glyph(std::uint8_t code);

// False for the bytes that draw the box.
bool HasGlyph(std::uint8_t code);

}  // namespace vuvi::sim
