// Text drawn into a display image in 8 x 8 cells (a 5 x 7 glyph in each):
// what a status page or a live display built as a picture looks like.
#pragma once

#include <string_view>

#include "commands/picture.h"

namespace vuvi::bench {

// From pixel x, y (the cell's top left); what falls off the LCD is left out.
void WriteText(commands::DisplayImage& page, int x, int y, std::string_view text);

}  // namespace vuvi::bench
