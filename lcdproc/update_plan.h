// From what the terminal shows to a new frame in the fewest exchanges: runs
// of changed character cells within a row go as a text cursor and one print
// (the text cursor is not known to wrap at the row's end), runs of changed
// pixel cells as a graphics cursor and writes of up to 16 bytes that run on
// into the next bank; a print or write that carries on where the last one
// stopped needs no cursor, and blank cells go either way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "lcdproc/frame.h"

namespace vuvi::lcdproc {

// What the terminal is known to show.
struct Shown {
  std::array<Cell, kCells> cells{};
  std::optional<bool> inverse;
  std::optional<CursorShape> shape;
  // The cell the text cursor stands on (-1: not known, between cells or past
  // a row's end) and
  // the graphics cursor's address, bank * 84 + column (-1: not known).
  int text_cursor = -1;
  int graphics_cursor = -1;
  bool operator==(const Shown&) const = default;
};

// One exchange.
struct Step {
  enum class Kind { Clear, Video, CursorStyle, TextCursor, Print, GraphicsCursor, Graphics };
  Kind kind = Kind::Clear;
  int x = 0, y = 0;                // cursors: pixel column, row or bank
  bool inverse = false;            // Video
  CursorShape shape = CursorShape::Off;  // CursorStyle
  std::vector<std::uint8_t> bytes;  // Print: Windows-1252; Graphics: columns
  bool operator==(const Step&) const = default;

  static Step Of(Kind kind) { return Step{.kind = kind, .bytes = {}}; }
  static Step Cursor(Kind kind, int x, int y) { return Step{.kind = kind, .x = x, .y = y, .bytes = {}}; }
};

struct Plan {
  std::vector<Step> steps;
  Shown after;  // what the terminal shows once every step was accepted
};

// Nothing known (the first frame, or after a failure or a reopen): the plan
// starts with a clear screen and sends everything that is not blank.
Plan PlanUpdate(const std::optional<Shown>& shown, const Frame& target);

}  // namespace vuvi::lcdproc
