/*
 * Builds the pixel cells of icons and big digits from constant tables. Icons are kept as character
 * pictures, which CellsOf packs into column bytes; digits are sets of segments, which SegmentBox
 * turns into rectangles and GlyphFromBoxes draws across a grid of cells. Both paths end in the
 * CellPixels layout of the frame, so the cells can be stored there unchanged. A number without a
 * glyph gives nullopt.
 */
#include "lcdproc/glyphs.h"

#include <array>
#include <string_view>

#include "lcdproc/lcdd_interface.h"

namespace vuvi::lcdproc {
namespace {

// Eight rows of '#' (dark) and '.', 6 or 12 wide, drawn to be read here.
using Picture = std::array<std::string_view, kCellHeight>;

struct IconPicture {
  int number;
  Picture rows;
};

// The width of a picture decides how many cells the icon takes: 6 characters make one, 12 make
// two. The order here is also the order IconNumbers returns.
const std::array<IconPicture, 22> kIcons = {{
    {lcdd::kIconBlockFilled, {"######", "######", "######", "######", "######", "######", "######", "######"}},
    {lcdd::kIconHeartOpen, {"......", ".#.#..", "#.#.#.", "#...#.", "#...#.", ".#.#..", "..#...", "......"}},
    {lcdd::kIconHeartFilled, {"......", ".#.#..", "#####.", "#####.", "#####.", ".###..", "..#...", "......"}},
    {lcdd::kIconArrowUp, {"..#...", ".###..", "#.#.#.", "..#...", "..#...", "..#...", "..#...", "......"}},
    {lcdd::kIconArrowDown, {"..#...", "..#...", "..#...", "..#...", "#.#.#.", ".###..", "..#...", "......"}},
    {lcdd::kIconArrowLeft, {"......", "..#...", ".#....", "#####.", ".#....", "..#...", "......", "......"}},
    {lcdd::kIconArrowRight, {"......", "..#...", "...#..", "#####.", "...#..", "..#...", "......", "......"}},
    {lcdd::kIconCheckboxOff, {"......", "#####.", "#...#.", "#...#.", "#...#.", "#####.", "......", "......"}},
    {lcdd::kIconCheckboxOn, {"......", "#####.", "#####.", "#####.", "#####.", "#####.", "......", "......"}},
    {lcdd::kIconCheckboxGray, {"......", "#####.", "##.##.", "#.#.#.", "##.##.", "#####.", "......", "......"}},
    {lcdd::kIconSelectorAtLeft, {"#.....", "##....", "###...", "####..", "###...", "##....", "#.....", "......"}},
    {lcdd::kIconSelectorAtRight, {"....#.", "...##.", "..###.", ".####.", "..###.", "...##.", "....#.", "......"}},
    {lcdd::kIconEllipsis, {"......", "......", "......", "......", "......", "......", "#.#.#.", "......"}},
    {lcdd::kIconStop,
     {"............", "...######...", "...######...", "...######...", "...######...", "...######...", "...######...",
      "............"}},
    {lcdd::kIconPause,
     {"............", "...##..##...", "...##..##...", "...##..##...", "...##..##...", "...##..##...", "...##..##...",
      "............"}},
    {lcdd::kIconPlay,
     {"....#.......", "....##......", "....###.....", "....####....", "....###.....", "....##......", "....#.......",
      "............"}},
    {lcdd::kIconPlayReverse,
     {".......#....", "......##....", ".....###....", "....####....", ".....###....", "......##....", ".......#....",
      "............"}},
    {lcdd::kIconFastForward,
     {"..#....#....", "..##...##...", "..###..###..", "..####.####.", "..###..###..", "..##...##...", "..#....#....",
      "............"}},
    {lcdd::kIconFastRewind,
     {"....#....#..", "...##...##..", "..###..###..", ".####.####..", "..###..###..", "...##...##..", "....#....#..",
      "............"}},
    {lcdd::kIconNext,
     {"...#....#...", "...##...#...", "...###..#...", "...####.#...", "...###..#...", "...##...#...", "...#....#...",
      "............"}},
    {lcdd::kIconPrevious,
     {"...#....#...", "...#...##...", "...#..###...", "...#.####...", "...#..###...", "...#...##...", "...#....#...",
      "............"}},
    {lcdd::kIconRecord,
     {"............", "....####....", "...######...", "...######...", "...######...", "...######...", "....####....",
      "............"}},
}};

// Turns rows of characters into columns of bits, row y becoming bit y. The open heart has '#' in
// column 0 on rows 2, 3 and 4, so its first byte is 4 + 8 + 16 = 0x1C. The first row sets the
// width, which must be a multiple of kCellWidth, or the last columns would index past the vector.
std::vector<CellPixels> CellsOf(const Picture& rows) {
  const std::size_t width = rows[0].size();
  std::vector<CellPixels> cells(width / kCellWidth);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    // A row shorter than the first leaves its missing pixels light; a longer one is cut.
    for (std::size_t x = 0; x < width && x < rows[y].size(); ++x) {
      if (rows[y][x] == '#') cells[x / kCellWidth][x % kCellWidth] |= static_cast<std::uint8_t>(1u << y);
    }
  }
  return cells;
}

// The big digits are seven segments in an 18 x 32 box, 3 pixels thick.
enum Segment : unsigned { kTop = 1, kUpperRight = 2, kLowerRight = 4, kBottom = 8, kLowerLeft = 16, kUpperLeft = 32,
                          // One bit per segment, so that a digit is an OR of them. kMiddle has to
                          // stay the highest bit, because the loop in BigNumberGlyph stops there.
                          kMiddle = 64 };
// Indexed by the digit itself, so the order matters.
constexpr std::array<unsigned, 10> kDigitSegments = {
    kTop | kUpperRight | kLowerRight | kBottom | kLowerLeft | kUpperLeft,           // 0
    kUpperRight | kLowerRight,                                                      // 1
    kTop | kUpperRight | kMiddle | kLowerLeft | kBottom,                            // 2
    kTop | kUpperRight | kMiddle | kLowerRight | kBottom,                           // 3
    kUpperLeft | kMiddle | kUpperRight | kLowerRight,                               // 4
    kTop | kUpperLeft | kMiddle | kLowerRight | kBottom,                            // 5
    kTop | kUpperLeft | kMiddle | kLowerLeft | kLowerRight | kBottom,               // 6
    kTop | kUpperRight | kLowerRight,                                               // 7
    kTop | kUpperRight | kLowerRight | kBottom | kLowerLeft | kUpperLeft | kMiddle,  // 8
    kTop | kUpperRight | kLowerRight | kBottom | kUpperLeft | kMiddle,              // 9
};

constexpr int kBigRows = 4;
constexpr int kBigHeight = kBigRows * kCellHeight;

struct Box {
  int left, top, right, bottom;  // inclusive
};

// Corners in pixels from the top left of the digit. The top bar is columns 2..15, rows 1..3. The
// upper sides run over rows 1..16 and the lower ones over 14..30; both include the middle bar's
// rows 14..16, so a side made of two segments has no gap.
Box SegmentBox(unsigned segment) {
  constexpr int left = 2, right = 15, top = 1, bottom = 30, middle = 14, thick = 3;
  switch (segment) {
    case kTop: return {left, top, right, top + thick - 1};
    case kMiddle: return {left, middle, right, middle + thick - 1};
    case kBottom: return {left, bottom - thick + 1, right, bottom};
    case kUpperLeft: return {left, top, left + thick - 1, middle + thick - 1};
    case kUpperRight: return {right - thick + 1, top, right, middle + thick - 1};
    case kLowerLeft: return {left, middle, left + thick - 1, bottom};
    default: return {right - thick + 1, middle, right, bottom};  // kLowerRight
  }
}

// Boxes may overlap, since pixels are only ever set. Whatever lies right of or below the grid is
// cut off, but left and top must not be negative.
BigGlyph GlyphFromBoxes(int columns, const std::vector<Box>& boxes) {
  BigGlyph glyph;
  glyph.columns = columns;
  glyph.cells.assign(static_cast<std::size_t>(columns * kBigRows), CellPixels{});
  for (const Box& box : boxes) {
    for (int y = box.top; y <= box.bottom && y < kBigHeight; ++y) {
      for (int x = box.left; x <= box.right && x < columns * kCellWidth; ++x) {
        // In a digit, pixel x 15, y 14 falls in cell 1 * 3 + 2 = 5, where it is bit 6 of column 3.
        CellPixels& cell = glyph.cells[static_cast<std::size_t>((y / kCellHeight) * columns + x / kCellWidth)];
        cell[static_cast<std::size_t>(x % kCellWidth)] |= static_cast<std::uint8_t>(1u << (y % kCellHeight));
      }
    }
  }
  return glyph;
}

}  // namespace

std::optional<std::vector<CellPixels>> IconCells(int icon) {
  for (const IconPicture& picture : kIcons) {
    if (picture.number == icon) return CellsOf(picture.rows);
  }
  return std::nullopt;
}

const std::vector<int>& IconNumbers() {
  // Collected from the table on the first call, so a new icon shows up here by itself; the
  // reference stays valid afterwards.
  static const std::vector<int> numbers = [] {
    std::vector<int> all;
    for (const IconPicture& picture : kIcons) all.push_back(picture.number);
    return all;
  }();
  return numbers;
}

std::optional<BigGlyph> BigNumberGlyph(int digit) {
  // Two dots of 3 x 3 pixels, with 9 light rows above the upper one and 9 below the lower. The
  // colon is handled first because the range check below would turn its number away.
  if (digit == lcdd::kBigColon) return GlyphFromBoxes(1, {{1, 9, 3, 11}, {1, 20, 3, 22}});
  if (digit < 0 || digit > 9) return std::nullopt;
  std::vector<Box> boxes;
  // Tries each segment bit from kTop to kMiddle. Digit 1 has bits 2 and 4 and so gets two boxes,
  // columns 13..15 over rows 1..16 and 14..30.
  for (unsigned segment = 1; segment <= kMiddle; segment <<= 1) {
    if (kDigitSegments[static_cast<std::size_t>(digit)] & segment) boxes.push_back(SegmentBox(segment));
  }
  return GlyphFromBoxes(3, boxes);
}

}  // namespace vuvi::lcdproc
