#include "lcdproc/frame.h"

#include <algorithm>
#include <cstdint>

#include "lcdproc/glyphs.h"
#include "lcdproc/lcdd_interface.h"

namespace vuvi::lcdproc {
namespace {

constexpr int kFrameWidth = kColumns * kCellWidth;    // 84
constexpr int kFrameHeight = kRows * kCellHeight;     // 48
// A horizontal bar leaves the top and bottom pixel row of its cells light,
// a vertical one the outer columns, so that bars in neighbouring cells stay
// apart.
constexpr int kHbarTop = 1, kHbarBottom = 6;
constexpr int kVbarLeft = 1, kVbarRight = 4;

// Length in pixels of promille of len cells: LCDd computes the promille
// from a length in pixels, rounded down; rounding to the nearest gets that
// length back. Arguments of any size stay within 64 bits.
std::int64_t BarPixels(int len, int promille, int cell_size) {
  const std::int64_t cells = std::clamp(len, 0, 1 << 20);
  const std::int64_t fill = std::clamp(promille, 0, 1000);
  return (cells * cell_size * fill + 500) / 1000;
}

}  // namespace

Cell Cell::Character(std::uint8_t byte) {
  Cell cell;
  cell.text = byte;
  return cell;
}

Cell Cell::Drawn(const CellPixels& pixels) {
  Cell cell;
  cell.kind = Kind::Pixels;
  cell.text = 0;
  cell.pixels = pixels;
  return cell;
}

bool Cell::Blank() const {
  if (kind == Kind::Text) return text == ' ';
  return std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t column) { return column == 0; });
}

bool Cell::LooksLike(const Cell& other) const {
  if (Blank() && other.Blank()) return true;
  return *this == other;
}

void Frame::Clear() {
  cells_.fill(Cell{});
  cursor_ = {};
}

Cell* Frame::CellAt(int column, int row) {
  if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return nullptr;
  return &cells_[static_cast<std::size_t>(row * kColumns + column)];
}

void Frame::SetPixel(int px, int py) {
  Cell* cell = CellAt(px / kCellWidth, py / kCellHeight);
  if (px < 0 || py < 0 || cell == nullptr) return;
  if (cell->kind != Cell::Kind::Pixels) *cell = Cell::Drawn({});
  cell->pixels[static_cast<std::size_t>(px % kCellWidth)] |= static_cast<std::uint8_t>(1u << (py % kCellHeight));
}

void Frame::DrawCellPixels(int column, int row, const CellPixels& pixels) {
  if (Cell* cell = CellAt(column, row)) *cell = Cell::Drawn(pixels);
}

void Frame::String(int x, int y, const char* text) {
  if (text == nullptr || y < 1 || y > kRows) return;
  // Columns left of the frame swallow the first characters.
  for (std::int64_t column = static_cast<std::int64_t>(x) - 1; *text != '\0' && column < kColumns;
       ++text, ++column) {
    if (column >= 0) {
      cells_[static_cast<std::size_t>((y - 1) * kColumns + column)] = Cell::Character(static_cast<std::uint8_t>(*text));
    }
  }
}

void Frame::Char(int x, int y, char c) {
  if (x < 1 || y < 1) return;
  if (Cell* cell = CellAt(x - 1, y - 1)) *cell = Cell::Character(static_cast<std::uint8_t>(c));
}

void Frame::HorizontalBar(int x, int y, int len, int promille) {
  if (y < 1 || y > kRows) return;
  const std::int64_t first = (static_cast<std::int64_t>(x) - 1) * kCellWidth;
  const std::int64_t end = std::min<std::int64_t>(first + BarPixels(len, promille, kCellWidth), kFrameWidth);
  for (std::int64_t px = std::max<std::int64_t>(first, 0); px < end; ++px) {
    for (int dy = kHbarTop; dy <= kHbarBottom; ++dy) SetPixel(static_cast<int>(px), (y - 1) * kCellHeight + dy);
  }
}

void Frame::VerticalBar(int x, int y, int len, int promille) {
  if (x < 1 || x > kColumns) return;
  // From the bottom pixel row of row y upward.
  const std::int64_t bottom = static_cast<std::int64_t>(y) * kCellHeight - 1;
  const std::int64_t top = std::max<std::int64_t>(bottom - BarPixels(len, promille, kCellHeight) + 1, 0);
  for (std::int64_t py = std::min<std::int64_t>(bottom, kFrameHeight - 1); py >= top; --py) {
    for (int dx = kVbarLeft; dx <= kVbarRight; ++dx) SetPixel((x - 1) * kCellWidth + dx, static_cast<int>(py));
  }
}

bool Frame::Icon(int x, int y, int icon) {
  const auto cells = IconCells(icon);
  if (!cells) return false;
  if (y < 1 || y > kRows) return true;
  for (std::size_t i = 0; i < cells->size(); ++i) {
    // x near INT_MAX: the sum is made in 64 bits and left out if too large.
    const std::int64_t column = static_cast<std::int64_t>(x) - 1 + static_cast<std::int64_t>(i);
    if (column >= 0 && column < kColumns) DrawCellPixels(static_cast<int>(column), y - 1, (*cells)[i]);
  }
  return true;
}

void Frame::BigNumber(int x, int digit) {
  const auto glyph = BigNumberGlyph(digit);
  if (!glyph) return;
  constexpr int kFirstRow = 1;  // rows 2..5
  const int rows = static_cast<int>(glyph->cells.size()) / glyph->columns;
  for (int row = 0; row < rows; ++row) {
    for (int dx = 0; dx < glyph->columns; ++dx) {
      const std::int64_t column = static_cast<std::int64_t>(x) - 1 + dx;
      if (column < 0 || column >= kColumns) continue;
      DrawCellPixels(static_cast<int>(column), kFirstRow + row,
                     glyph->cells[static_cast<std::size_t>(row * glyph->columns + dx)]);
    }
  }
}

void Frame::Cursor(int x, int y, int type) {
  CursorState state;
  switch (type) {
    case lcdd::kCursorUnder: state.shape = CursorShape::Underline; break;
    case lcdd::kCursorBlock:
    case lcdd::kCursorDefaultOn: state.shape = CursorShape::Blink; break;
    default: state.shape = CursorShape::Off; break;
  }
  if (x < 1 || x > kColumns || y < 1 || y > kRows) state.shape = CursorShape::Off;
  if (state.shape != CursorShape::Off) {
    state.column = x - 1;
    state.row = y - 1;
  }
  cursor_ = state;
}

}  // namespace vuvi::lcdproc
