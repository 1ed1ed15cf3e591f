/*
 * Checks the icon decoder against small pictures whose colours are known beforehand. Icons
 * assembled in memory go through the Decode helper, which rebuilds the picture from the runs of
 * pixels its callback receives and marks those not delivered exactly once. The tests compare that
 * grid, or the exact error text, with the expected one; the choice among several pictures is also
 * tested directly through ChooseIconEntry. The hostile icons have no expected picture: each may be
 * refused, or else must deliver every pixel once.
 */
#include "picture/icon_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/picture/icon_builder.h"
#include "tests/support/png_builder.h"

namespace vuvi::picture {
namespace {

using testing::BmpFields;
using testing::BuildIcon;
using testing::Bytes8;
using testing::IconBitmapBytes;
using testing::PackRows;
using Grid = std::vector<std::vector<std::uint32_t>>;

// White, the ground that masked and transparent pixels are expected to show.
constexpr std::uint32_t W = 0xFFFFFF;
// What a pixel handed out twice or never shows as.
constexpr std::uint32_t kUndefined = 0xFF000000;

// What one decoding came to: on failure `error` is set and `pixels` stays empty, so a test that
// compares pixels also fails when the icon is refused.
struct Decoded {
  Grid pixels;  // the decoder's colours, 0x00RRGGBB
  std::string error;
};

// Runs the decoder over a file in memory at the picture's own size. Failure can show at two
// points, after construction or after decoding, and both end up in `error`.
Decoded Decode(const Bytes8& file, IconTarget target = {}) {
  MemoryBytes bytes(file);
  IconDecoder icon(bytes, target);
  Decoded out;
  // Checked before Width() and Height() are used to size the grids.
  if (!icon.Error().empty()) {
    out.error = icon.Error();
    return out;
  }
  Grid pixels(static_cast<std::size_t>(icon.Height()), std::vector<std::uint32_t>(icon.Width(), kUndefined));
  Grid times(pixels.size(), std::vector<std::uint32_t>(icon.Width(), 0));
  // A run puts colour i at column x0 + i * dx: with x0 = 1, dx = 2 and n = 3 it fills columns 1, 3
  // and 5. Counting the writes is what reveals a pixel delivered twice, since the second write
  // alone would look normal.
  const bool ok = icon.Decode(icon.Width(), icon.Height(), [&](int y, int x0, int dx, const std::uint32_t* c, int n) {
    for (int i = 0; i < n; ++i) {
      pixels[y][x0 + i * dx] = c[i];
      ++times[y][x0 + i * dx];
    }
  });
  if (!ok) {
    out.error = icon.Error();
    return out;
  }
  for (std::size_t y = 0; y < pixels.size(); ++y) {
    for (std::size_t x = 0; x < pixels[y].size(); ++x) {
      if (times[y][x] != 1) pixels[y][x] = kUndefined;
    }
  }
  out.pixels = pixels;
  return out;
}

// Takes the rows from the top, as indices into `palette` up to 8 bits and as colour values above
// that. There must be at least one row, because the width is read from the first.
BmpFields Picture(std::uint16_t bits, Grid rows, std::vector<std::uint32_t> palette = {}) {
  BmpFields bmp;
  bmp.width = static_cast<std::int32_t>(rows.front().size());
  bmp.height = static_cast<std::int32_t>(rows.size());
  bmp.bits = bits;
  // Has to come before the palette is moved away on the next line, or the count would be taken
  // from an emptied vector.
  bmp.colours_used = static_cast<std::uint32_t>(palette.size());
  bmp.palette = std::move(palette);
  bmp.pixels = PackRows(rows, bits);
  return bmp;
}

// Wraps one bitmap whose directory entry agrees with it in size and depth, so any error found
// comes from elsewhere.
Bytes8 Icon(const BmpFields& bmp, const Grid& mask, std::uint16_t type = 1) {
  return BuildIcon({{IconBitmapBytes(bmp, mask), static_cast<std::uint8_t>(bmp.width),
                     static_cast<std::uint8_t>(bmp.height), bmp.bits}},
                   type);
}

// 3 x 2 pixels: black, red, white over blue, grey, green; the mask takes
// the top-left one away.
const Grid kMask = {{1, 0, 0}, {0, 0, 0}};
// The colours of the 3 x 2 picture in reading order, so that the indices 0 to 5 draw it. In kShown
// the top-left is white because of the mask, the top-right because of its own colour.
const std::vector<std::uint32_t> kSix = {0x000000, 0xFF0000, 0xFFFFFF, 0x0000FF, 0x808080, 0x00FF00};
const Grid kShown = {{W, 0xFF0000, W}, {0x0000FF, 0x808080, 0x00FF00}};

TEST(IconDecoder, EveryKindOfPictureGivesItsColoursOnWhite) {
  // 0x80FF0000 is red at alpha 128 of 255: on white, green and blue keep 255 - 128 = 127, which
  // gives 0xFF7F7F.
  BmpFields alpha = Picture(32, {{0xFF000000, 0x80FF0000, 0x00FFFFFF}, {0xFF0000FF, 0xFF808080, 0xFF00FF00}});
  BmpFields no_alpha = Picture(32, {{0x000000, 0xFF0000, 0xFFFFFF}, {0x0000FF, 0x808080, 0x00FF00}});
  const Bytes8 png = testing::WritePng({3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, false}, [](int x, int y) {
    return y == 0 ? (x == 1 ? 0x80FF0000u : 0x00000000u) : 0xFF0000FFu;
  });
  struct Case {
    const char* name;
    Bytes8 file;
    Grid expected;
  };
  // The 16-bit grey 0x4210 has 16 of 31 in each channel; 16 * 255 / 31 is about 132, hence
  // 0x848484 where the other depths have 0x808080.
  const Case cases[] = {
      {"1 bit", Icon(Picture(1, {{0, 1, 0}, {1, 0, 1}}, {0x000000, 0xFFFFFF}), kMask), {{W, W, 0}, {W, 0, W}}},
      {"4 bits", Icon(Picture(4, {{0, 1, 2}, {3, 4, 5}}, kSix), kMask), kShown},
      {"8 bits", Icon(Picture(8, {{0, 1, 2}, {3, 4, 5}}, kSix), kMask), kShown},
      {"16 bits",
       Icon(Picture(16, {{0, 0x7C00, 0x7FFF}, {0x001F, 0x4210, 0x03E0}}), kMask),
       {{W, 0xFF0000, W}, {0x0000FF, 0x848484, 0x00FF00}}},
      {"24 bits", Icon(Picture(24, {{0x000000, 0xFF0000, 0xFFFFFF}, {0x0000FF, 0x808080, 0x00FF00}}), kMask), kShown},
      {"a cursor", Icon(Picture(24, {{0x000000, 0xFF0000, 0xFFFFFF}, {0x0000FF, 0x808080, 0x00FF00}}), kMask, 2),
       kShown},
      // Windows' rule: alpha all 0 is an icon written without it, and the mask decides.
      {"32 bits, alpha all 0", Icon(no_alpha, kMask), kShown},
      // Otherwise the alpha does, the mask left aside: the top-left stays black.
      {"32 bits with alpha", Icon(alpha, kMask), {{0x000000, 0xFF7F7F, W}, {0x0000FF, 0x808080, 0x00FF00}}},
      {"32 bits with alpha and no mask", Icon(alpha, {}), {{0x000000, 0xFF7F7F, W}, {0x0000FF, 0x808080, 0x00FF00}}},
      {"a PNG", BuildIcon({{png, 3, 2, 32}}), {{W, 0xFF7F7F, W}, {0x0000FF, 0x0000FF, 0x0000FF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = Decode(c.file);
    EXPECT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.pixels, c.expected);
  }
}

// Without a target the order in the file decides, not the size: the same two pictures are tried
// both ways round.
TEST(IconDecoder, TheFirstPictureIsRead) {
  const Bytes8 small = IconBitmapBytes(Picture(24, {{0x0000FF}}), {{0}});
  const Bytes8 large = IconBitmapBytes(Picture(24, {{0x00FF00, 0x00FF00}, {0x00FF00, 0x00FF00}}), {{0, 0}, {0, 0}});
  EXPECT_EQ(Decode(BuildIcon({{small, 1, 1, 24}, {large, 2, 2, 24}})).pixels, Grid{{0x0000FF}});
  EXPECT_EQ(Decode(BuildIcon({{large, 2, 2, 24}, {small, 1, 1, 24}})).pixels, Grid(2, {0x00FF00, 0x00FF00}));
}

// To be scaled into a size, the picture of the listed size that fills it
// without being enlarged, the least of those (the idle.ico of Python's IDLE
// lists 16, 32, 48 and 256 pixels: 48 for the LCD), else the largest.
TEST(IconDecoder, ToBeScaledThePictureThatSuitsTheTargetIsChosen) {
  const IconTarget lcd{84, 48};
  // A picture fills the target once one side reaches it: 84 x 20 is as wide as the LCD and wins
  // over 128 x 128, though it is less than 48 high. Among equal sizes the greater depth wins, and
  // after that the earlier entry.
  const struct {
    const char* what;
    std::vector<IconEntry> entries;
    IconTarget target;
    std::size_t chosen;
  } cases[] = {
      {"idle.ico", {{16, 16, 32}, {32, 32, 32}, {48, 48, 32}, {256, 256, 32}}, lcd, 2},
      {"in any order", {{256, 256, 32}, {48, 48, 32}, {16, 16, 32}}, lcd, 1},
      {"none large enough", {{16, 16, 32}, {32, 32, 32}, {24, 24, 32}}, lcd, 1},
      {"as wide as the target", {{128, 128, 32}, {84, 20, 32}}, lcd, 1},
      {"the same size, more colours", {{32, 32, 4}, {32, 32, 32}, {32, 32, 8}}, lcd, 1},
      {"the same size and colours: the first", {{48, 48, 8}, {48, 48, 8}}, lcd, 0},
      {"no target: the first", {{16, 16, 32}, {48, 48, 32}}, {}, 0},
      {"one", {{16, 16, 32}}, lcd, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ChooseIconEntry(c.entries, c.target), c.chosen);
  }

  // The directory's sizes choose; the picture's own headers give its size.
  const auto square = [](std::uint32_t colour) {
    return IconBitmapBytes(Picture(24, {{colour, colour}, {colour, colour}}), {{0, 0}, {0, 0}});
  };
  // All four bitmaps are really 2 x 2 and differ in colour, so the colour tells which entry was
  // taken. The third is listed as 0 x 0, which stands for 256 x 256.
  const Bytes8 file = BuildIcon({{square(0x0000FF), 16, 16, 24}, {square(0x00FF00), 48, 48, 24},
                                 {square(0xFF0000), 0, 0, 24}, {square(0xFFFFFF), 32, 32, 24}});
  EXPECT_EQ(Decode(file, lcd).pixels, Grid(2, {0x00FF00, 0x00FF00}));
  EXPECT_EQ(Decode(file).pixels, Grid(2, {0x0000FF, 0x0000FF}));
  // A directory cut short chooses among the entries it has.
  Bytes8 cut = file;
  // Leaves the first entry whole and half of the second, which would have been the choice. The
  // first still points to byte 6 + 4 * 16 = 70, past the 30 bytes left, and the error names that
  // offset.
  cut.resize(6 + 16 + 8);
  EXPECT_EQ(Decode(cut, lcd).error, "the icon is cut short: its picture would start at byte 70 of 30");
}

TEST(IconDecoder, RefusesWhatCannotSayWhatEachPixelIs) {
  const BmpFields eight = Picture(8, {{0, 1, 2}, {3, 4, 5}}, kSix);
  const Bytes8 good = IconBitmapBytes(eight, kMask);
  // Overwrites four bytes of the bitmap, then wraps it with a correct directory entry. For the
  // 2-byte depth at 14 this also sets the low half of the compression at 16 to 0, which means
  // uncompressed.
  const auto patched = [&good](std::size_t at, std::uint32_t value) {
    Bytes8 bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return BuildIcon({{bytes, 3, 2, 8}});
  };
  // 102 bytes: 22 of directory, 40 of header, 24 of colour table, then 8 each for the pixels and
  // the mask, whose rows are padded to 4 bytes.
  const Bytes8 whole = BuildIcon({{good, 3, 2, 8}});
  struct Case {
    const char* name;
    Bytes8 file;
    std::string error;
  };
  // The sizes in the messages follow from that layout. Cut 5 bytes into the pixels, 91 bytes
  // remain of the 94 that reach their end; without a mask 94 remain of 102. The good height is 4,
  // twice the picture's 2 rows, so -4 reverses only the row order, and a height of 1 halves to 0
  // rows.
  const Case cases[] = {
      {"not an icon", {0, 0, 7, 0, 1, 0}, "not a valid icon: it does not start as an icon or cursor file does"},
      {"no picture", {0, 0, 1, 0, 0, 0}, "not a valid icon: it does not start as an icon or cursor file does"},
      {"directory cut short", Bytes8(whole.begin(), whole.begin() + 12), "the icon's directory is cut short"},
      {"picture inside the directory", BuildIcon({{good, 3, 2, 8, 4}}),
       "not a valid icon: its picture would start at byte 4, inside its directory"},
      {"picture past the end", BuildIcon({{good, 3, 2, 8, 4000}}),
       "the icon is cut short: its picture would start at byte 4000 of " + std::to_string(whole.size())},
      {"headers cut short", Bytes8(whole.begin(), whole.begin() + 40), "the icon's headers are cut short"},
      {"unknown header", patched(0, 0x10100001), "not a valid icon: unknown header size of 269484033 bytes"},
      // Read as a signed number, Qt's reader took this for no colour table at all.
      {"colour count beyond any table", patched(32, 0x82000020),
       "not a valid icon: its colour table would hold 2181038112 colours, more than 256"},
      {"2 bits a pixel", patched(14, 2), "not a valid icon: 2 bits per pixel"},
      {"RLE", patched(16, 1), "not a valid icon: compression 1 is not supported"},
      {"rows from the top", patched(8, static_cast<std::uint32_t>(-4)),
       "not a valid icon: its bitmap's rows run from the top, which icons never do"},
      {"a bitmap one row high", patched(8, 1), "not a valid icon: it declares 3 x 0 pixels"},
      {"pixels cut short", Bytes8(whole.begin(), whole.begin() + 22 + 40 + 6 * 4 + 5),
       "the icon is cut short: 91 of its 94 bytes are there"},
      {"no mask", BuildIcon({{IconBitmapBytes(eight, {}), 3, 2, 8}}),
       "the icon is cut short: 94 of its 102 bytes are there"},
      {"a damaged PNG", BuildIcon({{Bytes8{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, 3, 2, 32}}),
       "not a valid PNG picture: the file is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.file).error, c.error);
  }
}

// The error texts are left open here; what counts is that an accepted icon has no pixel left
// undefined.
TEST(IconDecoder, HostileIconsAreRefusedOrDefinedByTheirBytes) {
  int refused = 0;
  for (const auto& [name, bytes] : testing::HostileIcons()) {
    SCOPED_TRACE(name);
    const Decoded decoded = Decode(bytes);
    if (!decoded.error.empty()) {
      ++refused;
      continue;
    }
    for (const auto& row : decoded.pixels) {
      for (std::uint32_t colour : row) ASSERT_NE(colour, kUndefined);
    }
  }
  // Fails if the decoder accepts everything, or if the list of icons comes back empty.
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace vuvi::picture
