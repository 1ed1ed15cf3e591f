// The pixels the driver draws itself: LCDd's icons and the big digits, in
// cell columns (bit 0 the top row).
#pragma once

#include <optional>
#include <vector>

#include "lcdproc/frame.h"

namespace vuvi::lcdproc {

// An icon's cells from left to right (one or two); none for a number LCDd
// does not define.
std::optional<std::vector<CellPixels>> IconCells(int icon);

// Every icon number LCDd defines, for those who need them all.
const std::vector<int>& IconNumbers();

// A big digit (0..9: 3 x 4 cells) or the colon (10: 1 x 4 cells), cells
// row by row; none for anything else.
struct BigGlyph {
  int columns = 0;               // 3 or 1
  std::vector<CellPixels> cells;  // columns * 4, row by row from the top
};
std::optional<BigGlyph> BigNumberGlyph(int digit);

}  // namespace vuvi::lcdproc
