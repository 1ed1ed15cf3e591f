// Longer text laid out over the LCD's text rows, as the terminal draws it:
// word-wrapped, one print command per row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kwelo/limits.h"
#include "kwelo/text.h"

namespace vuvi::commands {

// The terminal draws each character byte in a cell of 6 pixels (a 5-pixel
// glyph and one blank column) on one 8-row bank: 84 / 6 = 14 cells per row,
// which is also the most one print command carries, and 48 / 8 = 6 rows.
inline constexpr int kTextColumns = kwelo::kTextColumns;
inline constexpr int kTextRows = kwelo::kTextRows;

using TextRow = kwelo::TextRow;
using TextPage = kwelo::TextLayout;

// Word-wrapped at kTextColumns characters from first_row down, counting
// characters as the terminal's Windows-1252 bytes. A line feed or the two
// characters \n start a new row (\\ is one backslash); a word longer than a
// row is broken where the row ends. Spaces inside a row stay as given, those
// where a row breaks go. With pad, each row is filled with spaces to the full
// width, so it replaces what the row showed before; without, an empty row is
// left out.
TextPage LayOutText(std::string_view utf8_text, int first_row, bool pad);

}  // namespace vuvi::commands
