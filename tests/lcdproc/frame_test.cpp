/*
 * Checks how a Frame turns LCDd's drawing calls into a grid of 14 by 6 cells, each holding either
 * a character or pixels. Most tests start from a cleared frame, make one or a few calls, and read
 * the cells back through helpers that reduce a row to text, to pixel columns or to counts. The
 * drawing calls count columns and rows from 1, while At and the helpers count from 0, so a call
 * for row 2 is checked at row 1. Tables hold the cutting and rounding cases; sets of pixel
 * patterns show that icons and big digits differ from one another.
 */
#include "lcdproc/frame.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "lcdproc/glyphs.h"
#include "lcdproc/lcdd_interface.h"

namespace vuvi::lcdproc {
namespace {

// A row as text: the character of each cell, '#' for a pixel cell.
std::string RowText(const Frame& frame, int row) {
  std::string text;
  for (int column = 0; column < kColumns; ++column) {
    const Cell& cell = frame.At(column, row);
    text += cell.kind == Cell::Kind::Text ? static_cast<char>(cell.text) : '#';
  }
  return text;
}

// The dark pixels of a cell row: for each of its 84 columns, the bits set.
std::vector<std::uint8_t> RowColumns(const Frame& frame, int row) {
  std::vector<std::uint8_t> columns;
  for (int column = 0; column < kColumns; ++column) {
    const Cell& cell = frame.At(column, row);
    for (int x = 0; x < kCellWidth; ++x) {
      columns.push_back(cell.kind == Cell::Kind::Pixels ? cell.pixels[static_cast<std::size_t>(x)] : 0);
    }
  }
  return columns;
}

// Counts a column once however many of its pixels are dark, so for a horizontal bar the result is
// its length in pixels. Text cells count as 0, even those with a visible character.
int DarkColumns(const Frame& frame, int row) {
  int count = 0;
  for (std::uint8_t column : RowColumns(frame, row)) count += column != 0;
  return count;
}

// ORs the cell's column bytes together, so a pixel row counts once if it is dark in at least one
// column. A full cell gives 8; a text cell gives 0.
int DarkPixelRows(const Frame& frame, int column, int row) {
  const Cell& cell = frame.At(column, row);
  if (cell.kind != Cell::Kind::Pixels) return 0;
  std::uint8_t rows = 0;
  for (std::uint8_t bits : cell.pixels) rows |= bits;
  return std::popcount(rows);
}

Frame Blank() {
  Frame frame;
  frame.Clear();
  return frame;
}

// x and y are 1-based as LCDd passes them, and expected spells out all 14 cells, so stray
// characters beside the text fail as well.
struct StringCase {
  int x, y;
  const char* text;
  int row;  // 0-based row to look at
  std::string expected;
};

TEST(FrameStrings, AreCutAtTheEdgesOfTheFrame) {
  // A start left of the frame uses up characters: from x = -2, "abc" falls on columns -2 to 0 and
  // "d" lands in column 1. On the right, "Temperatur" from column 10 keeps the five letters that
  // fit in columns 10 to 14.
  const StringCase cases[] = {
      {1, 1, "Hallo", 0, "Hallo         "},
      {10, 3, "Temperatur", 2, "         Tempe"},
      {14, 6, "xy", 5, "             x"},
      {-2, 2, "abcdef", 1, "def           "},
      {15, 1, "beyond", 0, "              "},
      {1, 2, "", 1, "              "},
  };
  for (const StringCase& c : cases) {
    Frame frame = Blank();
    frame.String(c.x, c.y, c.text);
    EXPECT_EQ(RowText(frame, c.row), c.expected) << c.x << "," << c.y << " " << c.text;
  }
}

TEST(FrameStrings, KeepEveryByteAsItCame) {
  Frame frame = Blank();
  frame.String(1, 1, "\xB0\xE4\x80");  // °, ä and € in Windows-1252
  EXPECT_EQ(frame.At(0, 0), Cell::Character(0xB0));
  EXPECT_EQ(frame.At(1, 0), Cell::Character(0xE4));
  EXPECT_EQ(frame.At(2, 0), Cell::Character(0x80));
}

// Whatever LCDd passes, nothing lands outside the frame, and nothing at a
// place the coordinates do not name (no wrapping into the next row).
TEST(FrameBadInput, DrawsNothingForPlacesOutsideTheFrame) {
  // 0 and 15 are the nearest columns outside 1 to 14; the extremes would expose arithmetic on x
  // that overflows or wraps.
  const int outside[] = {INT_MIN, -1000, -1, 0, 15, 16, 1000, INT_MAX};
  const int rows_outside[] = {INT_MIN, -1, 0, 7, 100, INT_MAX};
  for (int x : outside) {
    for (int y = 1; y <= kRows; ++y) {
      Frame frame = Blank();
      frame.Char(x, y, 'X');
      frame.Icon(x, y, lcdd::kIconArrowUp);
      frame.VerticalBar(x, y, 6, 1000);
      // A big digit is three columns wide: from x = -1 it covers -1, 0 and 1, so its last column
      // is visible.
      if (x < -1 || x > kColumns) frame.BigNumber(x, 8);  // from -1 on, its right part shows
      EXPECT_EQ(frame, Blank()) << "x " << x << " y " << y;
    }
  }
  // VerticalBar is left out here because it grows upward: started below the frame, it can rightly
  // reach into it.
  for (int y : rows_outside) {
    for (int x = 1; x <= kColumns; ++x) {
      Frame frame = Blank();
      frame.Char(x, y, 'X');
      frame.String(x, y, "text");
      frame.Icon(x, y, lcdd::kIconStop);
      frame.HorizontalBar(x, y, 14, 1000);
      EXPECT_EQ(frame, Blank()) << "x " << x << " y " << y;
    }
  }
  // These calls share one frame, so the two row checks at the end judge their combined effect.
  Frame frame = Blank();
  frame.String(1, 1, nullptr);
  frame.HorizontalBar(-1, 1, INT_MAX, INT_MAX);
  // This bar ends at INT_MIN + INT_MAX = -1, still left of the frame, so row 2 gets nothing from
  // it.
  frame.HorizontalBar(INT_MIN, 2, INT_MAX, 1000);
  frame.VerticalBar(1, INT_MAX, INT_MAX, 1000);
  frame.Icon(1, 1, 0x999);
  frame.BigNumber(1, 11);
  frame.BigNumber(1, -1);
  EXPECT_EQ(RowText(frame, 0), std::string(14, '#')) << "a bar from left of the frame reaches the right edge";
  // The first cell is skipped because the vertical bar of INT_MAX rows, ending at row INT_MAX,
  // starts at row 1 and so passes through column 1. A big number drawn for 11 or -1 would show in
  // columns 2 and 3.
  EXPECT_EQ(RowText(frame, 1).substr(1), std::string(13, ' '));
}

struct BarCase {
  int x, len, promille;
  int dark_columns;  // of the row's 84
};

// The length is len cells of 6 pixels times promille / 1000, rounded to the nearest pixel: 12 *
// 583 / 1000 = 6.996 gives 7, where truncating would give 6.
TEST(FrameBars, HorizontalBarsAreAsLongAsLcddAsksInPixels) {
  const BarCase cases[] = {
      {1, 2, 583, 7},       // LCDd's promille for 7 pixels over 2 cells, rounded down
      {1, 1, 833, 5},       // 5 pixels in 1 cell
      {1, 14, 1000, 84},    // the whole row
      {3, 4, 500, 12},      // from column 3, half of 4 cells
      {13, 5, 1000, 12},    // longer than the cells left: cut at the edge
      {1, 3, 0, 0},
      {1, 3, -200, 0},      // a negative fill draws nothing
      {1, 3, 5000, 18},     // past 1000: the whole length, no more
      {1, -4, 1000, 0},
  };
  for (const BarCase& c : cases) {
    Frame frame = Blank();
    // Drawn in row 2 so that the rows above and below can both be checked for spill.
    frame.HorizontalBar(c.x, 2, c.len, c.promille);
    EXPECT_EQ(DarkColumns(frame, 1), c.dark_columns) << c.x << " " << c.len << " " << c.promille;
    EXPECT_EQ(RowText(frame, 0), std::string(14, ' '));
    EXPECT_EQ(RowText(frame, 2), std::string(14, ' '));
  }
  Frame frame = Blank();
  frame.HorizontalBar(1, 1, 2, 583);
  EXPECT_EQ(RowText(frame, 0), "##            ") << "a cell the bar only begins is a pixel cell, the next untouched";
}

TEST(FrameBars, VerticalBarsGrowUpwardFromTheirRow) {
  Frame frame = Blank();
  frame.VerticalBar(2, 6, 2, 750);  // 12 pixels: all of row 6, the lower half of row 5
  EXPECT_EQ(DarkPixelRows(frame, 1, 5), 8);
  EXPECT_EQ(DarkPixelRows(frame, 1, 4), 4);
  // The low bits of a column byte are the upper pixels, so a bar filling the lower half sets only
  // the high four.
  EXPECT_EQ(frame.At(1, 4).pixels[2] & 0x0F, 0) << "the upper half of row 5 stays light";
  EXPECT_EQ(frame.At(1, 3), Cell{});

  Frame tall = Blank();
  tall.VerticalBar(1, 2, 6, 1000);  // 6 rows high from row 2: cut at the top
  EXPECT_EQ(DarkPixelRows(tall, 0, 0), 8);
  EXPECT_EQ(DarkPixelRows(tall, 0, 1), 8);
  EXPECT_EQ(tall.At(0, 2), Cell{}) << "nothing below the bar's row";

  Frame below = Blank();
  below.VerticalBar(1, 9, 6, 1000);  // rows 4 to 9: the three inside the frame
  EXPECT_EQ(DarkPixelRows(below, 0, 5), 8);
  EXPECT_EQ(DarkPixelRows(below, 0, 3), 8);
  EXPECT_EQ(below.At(0, 2), Cell{});
}

TEST(FrameIcons, EveryIconIsDrawnAndDiffersFromEveryOther) {
  std::set<std::vector<std::uint8_t>> seen;
  for (int icon : IconNumbers()) {
    Frame frame = Blank();
    ASSERT_TRUE(frame.Icon(3, 4, icon)) << std::hex << icon;
    // Icon numbers from kIconStop on take two cells, the lower ones a single cell.
    const int cells = icon >= lcdd::kIconStop ? 2 : 1;
    EXPECT_EQ(RowText(frame, 3), "  " + std::string(static_cast<std::size_t>(cells), '#') +
                                      std::string(static_cast<std::size_t>(12 - cells), ' '))
        << std::hex << icon;
    EXPECT_GT(DarkColumns(frame, 3), 0) << std::hex << icon << " is blank";
    // Each icon is drawn at the same place, so equal row columns mean equal pictures.
    EXPECT_TRUE(seen.insert(RowColumns(frame, 3)).second) << std::hex << icon << " looks like another icon";
  }
  // Also catches an IconNumbers list that has lost or gained an entry, which the loop alone would
  // not notice.
  EXPECT_EQ(seen.size(), 22u);

  Frame frame = Blank();
  EXPECT_FALSE(frame.Icon(1, 1, 0x131));
  EXPECT_EQ(frame, Blank());
  frame.Icon(14, 1, lcdd::kIconFastForward);  // the right half is off the edge
  EXPECT_EQ(RowText(frame, 0), "             #");
}

TEST(FrameBigNumbers, CoverRowsTwoToFiveAndDifferFromEachOther) {
  std::set<std::vector<std::vector<std::uint8_t>>> seen;
  for (int digit = 0; digit <= 10; ++digit) {
    Frame frame = Blank();
    // Text in rows 1 and 6 borders the digit's rows 2 to 5 and would be overwritten if it were
    // drawn too tall.
    frame.String(1, 1, "top row stays");
    frame.String(1, 6, "so does row 6");
    frame.BigNumber(5, digit);
    const std::string covered = digit == lcdd::kBigColon ? "    #         " : "    ###       ";
    std::vector<std::vector<std::uint8_t>> pixels;
    for (int row = 1; row <= 4; ++row) {
      EXPECT_EQ(RowText(frame, row), covered) << "digit " << digit << " row " << row;
      pixels.push_back(RowColumns(frame, row));
    }
    EXPECT_EQ(RowText(frame, 0), "top row stays ");
    EXPECT_EQ(RowText(frame, 5), "so does row 6 ");
    EXPECT_TRUE(seen.insert(pixels).second) << "digit " << digit << " looks like another";
  }
  Frame frame = Blank();
  frame.BigNumber(13, 0);  // 2 of its 3 columns fit
  EXPECT_EQ(RowText(frame, 2), "            ##");
}

TEST(FrameCursor, TakesLcddsTypesAndHidesOutsideTheFrame) {
  struct Case {
    int x, y, type;
    CursorState expected;
  };
  // Positions come out 0-based, so (3, 2) becomes 2, 1. An unknown type such as 77 hides the
  // cursor just as a place off the frame does.
  const Case cases[] = {
      {3, 2, lcdd::kCursorUnder, {CursorShape::Underline, 2, 1}},
      {14, 6, lcdd::kCursorBlock, {CursorShape::Blink, 13, 5}},
      {1, 1, lcdd::kCursorDefaultOn, {CursorShape::Blink, 0, 0}},
      {3, 2, lcdd::kCursorOff, {}},
      {3, 2, 77, {}},
      {15, 2, lcdd::kCursorUnder, {}},
      {3, 0, lcdd::kCursorBlock, {}},
  };
  for (const Case& c : cases) {
    Frame frame;
    frame.Cursor(c.x, c.y, c.type);
    EXPECT_EQ(frame.cursor(), c.expected) << c.x << "," << c.y << " type " << c.type;
  }
}

TEST(FrameClear, BlanksEveryCellAndTheCursorButKeepsTheVideoMode) {
  Frame frame;
  frame.SetInverse(true);
  frame.String(1, 1, "x");
  frame.Icon(2, 2, lcdd::kIconHeartFilled);
  frame.Cursor(1, 1, lcdd::kCursorBlock);
  frame.Clear();
  Frame blank = Blank();
  // The expected frame needs inverse set as well, since Clear must leave the mode alone.
  blank.SetInverse(true);
  EXPECT_EQ(frame, blank);
}

TEST(FrameCells, BlankCellsLookAlikeWhateverTheirKind) {
  // A space and an empty pixel cell differ in kind but show the same, which LooksLike must report
  // as alike.
  EXPECT_TRUE(Cell::Character(' ').LooksLike(Cell::Drawn({})));
  EXPECT_FALSE(Cell::Character('a').LooksLike(Cell::Drawn({})));
  EXPECT_FALSE(Cell::Drawn({1}).LooksLike(Cell::Drawn({2})));
  EXPECT_TRUE(Cell::Drawn({1}).LooksLike(Cell::Drawn({1})));
}

}  // namespace
}  // namespace vuvi::lcdproc
