// One frame as LCDd draws it: 14 x 6 cells of 6 x 8 pixels, each either a
// character (a Windows-1252 byte, drawn by the terminal's own font) or six
// columns of pixels (bars, icons, big numbers), plus the cursor and the
// video mode. Coordinates from LCDd are 1-based and taken as they come:
// whatever falls outside the cells is left out.
#pragma once

#include <array>
#include <cstdint>

namespace vuvi::lcdproc {

inline constexpr int kColumns = 14;
inline constexpr int kRows = 6;
inline constexpr int kCells = kColumns * kRows;
inline constexpr int kCellWidth = 6;
inline constexpr int kCellHeight = 8;

// A cell's pixels, one byte per column, bit 0 the top row; a set bit is dark.
using CellPixels = std::array<std::uint8_t, kCellWidth>;

struct Cell {
  enum class Kind : std::uint8_t { Text, Pixels };
  Kind kind = Kind::Text;
  std::uint8_t text = ' ';
  CellPixels pixels{};

  static Cell Character(std::uint8_t byte);
  static Cell Drawn(const CellPixels& pixels);
  // A space, or pixels all light: the two look the same.
  bool Blank() const;
  // Shows the same on the LCD (every blank cell is every other).
  bool LooksLike(const Cell& other) const;
  bool operator==(const Cell&) const = default;
};

// The terminal's own cursor styles, as the frame asks for them.
enum class CursorShape : std::uint8_t { Off, Underline, Blink };

struct CursorState {
  CursorShape shape = CursorShape::Off;
  int column = 0, row = 0;  // 0-based, inside the frame while shown
  bool operator==(const CursorState&) const = default;
};

class Frame {
 public:
  // Every cell a space, the cursor off; the video mode stays.
  void Clear();

  // LCDd's drawing calls, 1-based. A string stops at the right edge.
  void String(int x, int y, const char* text);
  void Char(int x, int y, char c);
  // len cells at most, promille of them filled (in pixels: len * 6 *
  // promille / 1000 for hbar, len * 8 * promille / 1000 for vbar); vbar grows
  // upward from row y.
  void HorizontalBar(int x, int y, int len, int promille);
  void VerticalBar(int x, int y, int len, int promille);
  // False for an icon number LCDd does not define (nothing drawn).
  bool Icon(int x, int y, int icon);
  // A digit 0..9, 3 cells wide, or the colon (10), 1 cell wide, over rows
  // 2..5 from column x.
  void BigNumber(int x, int digit);
  // LCDd's cursor types; off where the position is outside the frame.
  void Cursor(int x, int y, int type);
  void SetInverse(bool inverse) { inverse_ = inverse; }

  const Cell& At(int column, int row) const { return cells_[static_cast<std::size_t>(row * kColumns + column)]; }
  const Cell& At(int index) const { return cells_[static_cast<std::size_t>(index)]; }
  const CursorState& cursor() const { return cursor_; }
  bool inverse() const { return inverse_; }
  bool operator==(const Frame&) const = default;

 private:
  Cell* CellAt(int column, int row);  // 0-based; null outside
  // Sets pixel (px, py) of the frame dark, px 0..83, py 0..47; the cell
  // becomes a pixel cell (a character in it is dropped). Outside: nothing.
  void SetPixel(int px, int py);
  void DrawCellPixels(int column, int row, const CellPixels& pixels);

  std::array<Cell, kCells> cells_{};
  CursorState cursor_;
  bool inverse_ = false;
};

}  // namespace vuvi::lcdproc
