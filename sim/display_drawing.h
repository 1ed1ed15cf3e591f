// The LCD's image drawn for people to look at, one pixel per LCD pixel:
// `vuvictl pack` writes these, and kwelosim shows its LCD the same way.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

#include "sim/model/lcd_state.h"

namespace vuvi::sim {

// In the controller's bank order, as LcdState::image and a packed display image.

// 48 lines of 84 characters, '#' black and '.' white.
void WriteAsciiDrawing(std::ostream& out, const LcdImage& image);

// An 84 x 48 black-and-white PNG picture.
void WritePngDrawing(std::ostream& out, const LcdImage& image);

}  // namespace vuvi::sim
