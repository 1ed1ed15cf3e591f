// The display image drawn for people to look at, one pixel per LCD pixel:
// `vuvictl pack` writes these, and kwelosim shows its LCD the same way.
#pragma once

#include <ostream>

#include "commands/picture.h"

namespace vuvi::picture {

// 48 lines of 84 characters, '#' black and '.' white.
void WriteAsciiDrawing(std::ostream& out, const commands::DisplayImage& image);

// An 84 x 48 black-and-white PNG picture.
void WritePngDrawing(std::ostream& out, const commands::DisplayImage& image);

}  // namespace vuvi::picture
