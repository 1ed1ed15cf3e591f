// The strict BMP decoder: every variant it takes gives the same pixels,
// only the part asked for is handed out, and a file that cannot define all
// its pixels is refused or has them defined by the format's rules.
#include "picture/bmp_decoder.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/support/bmp_builder.h"

namespace vuvi::picture {
namespace {

using testing::BmpFields;
using testing::BuildBmp;
using testing::Bytes8;
using testing::PackRows;

constexpr std::uint32_t K = 0x000000, W = 0xFFFFFF, R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;

struct Decoded {
  std::string error;
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // the part asked for, row by row
};

// Decodes a part of the picture and checks the decoder's promise on the
// way: each row of the part exactly once, each as wide as the part.
Decoded Decode(const Bytes8& file, int columns = INT_MAX, int rows = INT_MAX) {
  const MemoryBytes bytes(file);
  BmpDecoder decoder(bytes);
  Decoded result;
  if (!decoder.Error().empty()) {
    result.error = decoder.Error();
    return result;
  }
  result.width = decoder.Width();
  result.height = decoder.Height();
  columns = std::min(columns, result.width);
  rows = std::min(rows, result.height);
  std::vector<int> seen(static_cast<std::size_t>(rows), 0);
  result.pixels.assign(static_cast<std::size_t>(columns) * rows, 0xDEAD);
  const bool ok = decoder.Decode(columns, rows, [&](int y, std::span<const std::uint32_t> colours) {
    EXPECT_TRUE(y >= 0 && y < rows) << y;
    EXPECT_EQ(colours.size(), static_cast<std::size_t>(columns));
    if (y < 0 || y >= rows || colours.size() != static_cast<std::size_t>(columns)) return;
    ++seen[static_cast<std::size_t>(y)];
    std::copy(colours.begin(), colours.end(), result.pixels.begin() + static_cast<std::ptrdiff_t>(y) * columns);
  });
  if (!ok) {
    result.error = decoder.Error();
    return result;
  }
  for (int y = 0; y < rows; ++y) EXPECT_EQ(seen[static_cast<std::size_t>(y)], 1) << "row " << y;
  return result;
}

std::vector<std::uint32_t> Flat(const std::vector<std::vector<std::uint32_t>>& rows) {
  std::vector<std::uint32_t> flat;
  for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
  return flat;
}

// One 4 x 3 picture, stored every way the decoder takes.
const std::vector<std::vector<std::uint32_t>> kPicture = {{K, W, R, G}, {B, W, K, R}, {W, K, W, K}};
const std::vector<std::uint32_t> kPalette = {K, W, R, G, B};
const std::vector<std::vector<std::uint32_t>> kIndices = {{0, 1, 2, 3}, {4, 1, 0, 2}, {1, 0, 1, 0}};

BmpFields Indexed(std::uint32_t header, int bits, bool top_down = false) {
  BmpFields bmp;
  bmp.header_size = header;
  bmp.width = 4;
  bmp.height = top_down ? -3 : 3;
  bmp.bits = static_cast<std::uint16_t>(bits);
  bmp.palette = kPalette;
  bmp.palette.resize(std::min<std::size_t>(kPalette.size(), std::size_t{1} << bits));
  bmp.pixels = PackRows(kIndices, bits, top_down);
  return bmp;
}

BmpFields Direct(std::uint32_t header, int bits, std::uint32_t compression, std::vector<std::uint32_t> masks,
                 const std::vector<std::vector<std::uint32_t>>& values, bool top_down = false) {
  BmpFields bmp;
  bmp.header_size = header;
  bmp.width = 4;
  bmp.height = top_down ? -3 : 3;
  bmp.bits = static_cast<std::uint16_t>(bits);
  bmp.compression = compression;
  bmp.masks = std::move(masks);
  bmp.pixels = PackRows(values, bits, top_down);
  return bmp;
}

// The picture as raw pixel values of a direct-colour layout.
std::vector<std::vector<std::uint32_t>> Values(int red_shift, int green_shift, int blue_shift, int bits_each,
                                               int green_bits) {
  auto rows = kPicture;
  for (auto& row : rows) {
    for (auto& c : row) {
      const std::uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      c = (r >> (8 - bits_each)) << red_shift | (g >> (8 - green_bits)) << green_shift |
          (b >> (8 - bits_each)) << blue_shift;
    }
  }
  return rows;
}

TEST(BmpDecoder, EveryVariantGivesTheSamePixels) {
  struct Case {
    const char* name;
    BmpFields bmp;
    std::vector<std::uint32_t> expected;
  };
  const auto picture = Flat(kPicture);
  // Two colours only for one bit: indices 0 and 1 alternate as in kIndices' low bit.
  auto mono = Indexed(40, 1);
  mono.palette = {R, B};
  mono.pixels = PackRows({{0, 1, 0, 1}, {0, 1, 0, 0}, {1, 0, 1, 0}}, 1);
  auto core_mono = mono;
  core_mono.header_size = 12;
  const std::vector<std::uint32_t> mono_expected = {R, B, R, B, R, B, R, R, B, R, B, R};

  // RLE8: bottom row literal, middle literal, top a run then a padded
  // literal. RLE4: the top row as two runs of alternating indices.
  auto rle8 = Indexed(40, 8);
  rle8.compression = 1;
  rle8.pixels = {0, 4, 1, 0, 1, 0, 0, 0, 0, 4, 4, 1, 0, 2, 0, 0, 1, 0, 0, 3, 1, 2, 3, 0, 0, 0, 0, 1};
  auto rle4 = Indexed(40, 4);
  rle4.compression = 2;
  rle4.pixels = {0, 4, 0x10, 0x10, 0, 0, 0, 4, 0x41, 0x02, 0, 0, 2, 0x01, 2, 0x23, 0, 0, 0, 1};

  const Case cases[] = {
      {"core, 1 bit", core_mono, mono_expected},
      {"info, 1 bit", mono, mono_expected},
      {"core, 4 bits", Indexed(12, 4), picture},
      {"core, 8 bits", Indexed(12, 8), picture},
      {"core, 24 bits", Direct(12, 24, 0, {}, kPicture), picture},
      {"info, 4 bits", Indexed(40, 4), picture},
      {"info, 8 bits", Indexed(40, 8), picture},
      {"info, 8 bits, top-down", Indexed(40, 8, true), picture},
      {"52-byte header, 8 bits", Indexed(52, 8), picture},
      {"56-byte header, 8 bits", Indexed(56, 8), picture},
      {"OS/2 2.x header, 8 bits", Indexed(64, 8), picture},
      {"V5 header, 8 bits", Indexed(124, 8), picture},
      {"info, 16 bits 5-5-5", Direct(40, 16, 0, {}, Values(10, 5, 0, 5, 5)), picture},
      {"info, 16 bits 5-6-5 fields", Direct(40, 16, 3, {0xF800, 0x07E0, 0x001F}, Values(11, 5, 0, 5, 6)), picture},
      {"V4, 16 bits 5-6-5 fields", Direct(108, 16, 3, {0xF800, 0x07E0, 0x001F}, Values(11, 5, 0, 5, 6)), picture},
      {"info, 24 bits", Direct(40, 24, 0, {}, kPicture), picture},
      {"info, 24 bits, top-down", Direct(40, 24, 0, {}, kPicture, true), picture},
      {"info, 32 bits", Direct(40, 32, 0, {}, kPicture), picture},
      {"info, 32 bits, alpha fields", Direct(40, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, kPicture), picture},
      {"V4, 32 bits, fields in another order", Direct(108, 32, 3, {0xFF, 0xFF00, 0xFF0000}, Values(0, 8, 16, 8, 8)),
       picture},
      {"V5, 24 bits", Direct(124, 24, 0, {}, kPicture), picture},
      {"RLE8", rle8, picture},
      {"RLE4", rle4, picture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = Decode(BuildBmp(c.bmp));
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.width, 4);
    EXPECT_EQ(decoded.height, 3);
    EXPECT_EQ(decoded.pixels, c.expected);
  }
}

TEST(BmpDecoder, HandsOutOnlyTheTopLeftPartAskedFor) {
  // 6 x 5, each pixel's blue the column and green the row.
  std::vector<std::vector<std::uint32_t>> rows(5, std::vector<std::uint32_t>(6));
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) rows[y][x] = y << 8 | x;
  }
  const std::vector<std::uint32_t> part = {0x000, 0x001, 0x002, 0x100, 0x101, 0x102};
  for (bool top_down : {false, true}) {
    SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
    BmpFields bmp;
    bmp.width = 6;
    bmp.height = top_down ? -5 : 5;
    bmp.pixels = PackRows(rows, 24, top_down);
    EXPECT_EQ(Decode(BuildBmp(bmp), 3, 2).pixels, part);
    EXPECT_EQ(Decode(BuildBmp(bmp), 100, 100).pixels.size(), 30u);  // clamped to the picture
  }
  // RLE: the top rows are the stream's last; everything before is walked.
  BmpFields rle;
  rle.width = 6;
  rle.height = 5;
  rle.bits = 8;
  rle.compression = 1;
  rle.palette = {W, K};
  rle.pixels = {0, 2, 4, 4, 1, 1, 0, 1};  // a delta to the top row, column 4: one black pixel
  EXPECT_EQ(Decode(BuildBmp(rle), 3, 2).pixels, (std::vector<std::uint32_t>{W, W, W, W, W, W}));
  EXPECT_EQ(Decode(BuildBmp(rle), 5, 1).pixels, (std::vector<std::uint32_t>{W, W, W, W, K}));
}

// Pixels an RLE stream skips are colour index 0, here red; a stream that
// stops short of its end mark, or inside a run, defines nothing.
TEST(BmpDecoder, RleSkippedPixelsAreIndexZeroAndUnfinishedStreamsAreRefused) {
  const auto rle8 = [](Bytes8 stream) {
    BmpFields bmp;
    bmp.width = 4;
    bmp.height = 3;
    bmp.bits = 8;
    bmp.compression = 1;
    bmp.palette = {R, K};
    bmp.pixels = std::move(stream);
    return BuildBmp(bmp);
  };
  struct Case {
    const char* name;
    Bytes8 file;
    std::vector<std::uint32_t> expected;  // empty: refused as cut short
  };
  const Case cases[] = {
      {"only the end mark", rle8({0, 1}), std::vector<std::uint32_t>(12, R)},
      {"end of line skips the rest of each row",
       rle8({1, 1, 0, 0, 2, 1, 0, 0, 3, 1, 0, 0}),
       {K, K, K, R, K, K, R, R, K, R, R, R}},
      {"a delta skips right and up", rle8({1, 1, 0, 2, 2, 1, 1, 1, 0, 1}), {R, R, R, R, R, R, R, K, K, R, R, R}},
      {"runs past the row's end are dropped", rle8({9, 1, 0, 0, 0, 1}), {R, R, R, R, R, R, R, R, K, K, K, K}},
      {"all rows left without an end mark", rle8({0, 0, 0, 0, 4, 1, 0, 0}), {K, K, K, K, R, R, R, R, R, R, R, R}},
      {"no end mark", rle8({4, 1, 0, 0}), {}},
      {"nothing at all", rle8({}), {}},
      {"a literal run cut short", rle8({0, 4, 1, 1}), {}},
      {"a delta cut short", rle8({0, 2, 1}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = Decode(c.file);
    if (c.expected.empty()) {
      EXPECT_EQ(decoded.error, "the bitmap is cut short: its RLE data ends before its end mark");
    } else {
      ASSERT_EQ(decoded.error, "");
      EXPECT_EQ(decoded.pixels, c.expected);
    }
  }
  // The stream ends where the header says the image ends, not at the file's end.
  BmpFields declared;
  declared.width = 4;
  declared.height = 3;
  declared.bits = 8;
  declared.compression = 1;
  declared.pixels = {4, 1, 0, 1};
  declared.image_size = 2;
  EXPECT_NE(Decode(BuildBmp(declared)).error, "");
}

TEST(BmpDecoder, ColourTablesGiveOnlyWhatTheFileHolds) {
  // One entry written, none counted: index 1 is white, not whatever follows.
  BmpFields bmp;
  bmp.width = 4;
  bmp.height = 1;
  bmp.bits = 1;
  bmp.palette = {K};
  bmp.pixels = PackRows({{0, 1, 0, 1}}, 1);
  EXPECT_EQ(Decode(BuildBmp(bmp)).pixels, (std::vector<std::uint32_t>{K, W, K, W}));
  // A count beyond the depth's entries reads no further than them.
  bmp.palette = {R, B, G};
  bmp.colours_used = 0xFFFFFFFF;
  EXPECT_EQ(Decode(BuildBmp(bmp)).pixels, (std::vector<std::uint32_t>{R, B, R, B}));
  // A count below what the pixels use: the rest white.
  bmp.colours_used = 1;
  EXPECT_EQ(Decode(BuildBmp(bmp)).pixels, (std::vector<std::uint32_t>{R, W, R, W}));
}

TEST(BmpDecoder, RefusesWhatItCannotRead) {
  const auto with = [](auto change) {
    BmpFields bmp;
    bmp.pixels = PackRows(std::vector(4, std::vector<std::uint32_t>(4, W)), 24);
    change(bmp);
    return BuildBmp(bmp);
  };
  const Bytes8 good = with([](BmpFields&) {});
  Bytes8 inside_headers = good;
  inside_headers[10] = 40;
  struct Case {
    const char* name;
    Bytes8 file;
    const char* error;
  };
  const Case cases[] = {
      {"empty", {}, "not a valid bitmap: it does not start with \"BM\""},
      {"a PNG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, "it does not start with \"BM\""},
      {"file header only", Bytes8(good.begin(), good.begin() + 14), "the bitmap's headers are cut short"},
      {"info header cut", Bytes8(good.begin(), good.begin() + 38), "the bitmap's headers are cut short"},
      {"unknown header size", with([](BmpFields& s) { s.header_size = 20; }), "unknown header size of 20 bytes"},
      {"two planes", with([](BmpFields& s) { s.planes = 2; }), "2 colour planes instead of 1"},
      {"no columns", with([](BmpFields& s) { s.width = 0; }), "it declares 0 x 4 pixels"},
      {"negative width", with([](BmpFields& s) { s.width = -4; }), "it declares -4 x 4 pixels"},
      {"no rows", with([](BmpFields& s) { s.height = 0; }), "it declares 4 x 0 pixels"},
      {"7 bits", with([](BmpFields& s) { s.bits = 7; }), "7 bits per pixel"},
      {"16 bits in a core header", with([](BmpFields& s) { s.header_size = 12, s.bits = 16; }), "16 bits per pixel"},
      {"JPEG inside", with([](BmpFields& s) { s.compression = 4; }), "compression 4 is not supported"},
      {"OS/2 Huffman", with([](BmpFields& s) { s.header_size = 64, s.bits = 16, s.compression = 3; }),
       "compression 3 is not supported"},
      {"RLE8 at 24 bits", with([](BmpFields& s) { s.compression = 1; }), "compression 1 does not go with 24 bits"},
      {"top-down RLE", with([](BmpFields& s) { s.bits = 8, s.compression = 1, s.height = -4; }),
       "a top-down bitmap cannot be RLE-compressed"},
      {"zero masks", with([](BmpFields& s) {
         s.bits = 16, s.compression = 3, s.masks = {0, 0, 0};
       }),
       "its colour masks are not one run of bits each"},
      {"a mask with a gap", with([](BmpFields& s) {
         s.bits = 16, s.compression = 3, s.masks = {0xF000, 0x0F0, 0x5};
       }),
       "its colour masks are not one run of bits each"},
      {"a mask beyond 16 bits", with([](BmpFields& s) {
         s.bits = 16, s.compression = 3, s.masks = {0x10000, 0xF0, 1};
       }),
       "its colour masks are not one run of bits each"},
      {"overlapping masks", with([](BmpFields& s) {
         s.bits = 32, s.compression = 3, s.masks = {0xFF00, 0xFF0, 0xF};
       }),
       "its colour masks overlap"},
      {"pixels inside the headers", inside_headers, "its pixel data would start at byte 40, inside its headers"},
      {"rows cut short", Bytes8(good.begin(), good.end() - 1),
       "the bitmap is cut short: 101 of its 102 bytes are there"},
      {"more pixels than allowed", with([](BmpFields& s) { s.width = 4097, s.height = 4096; }),
       "the picture is too large: 4097 x 4096 pixels, of at most 16777216 (4096 x 4096)"},
      {"INT_MIN rows", with([](BmpFields& s) { s.height = INT32_MIN; }), "the picture is too large: 4 x 2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = Decode(c.file);
    EXPECT_NE(decoded.error.find(c.error), std::string::npos) << decoded.error;
  }
  // Masks after a 40-byte header that the file cuts off.
  const Bytes8 fields = with([](BmpFields& s) { s.bits = 16, s.compression = 3, s.masks = {0xF800, 0x7E0, 0x1F}; });
  EXPECT_EQ(Decode(Bytes8(fields.begin(), fields.begin() + 60)).error, "the bitmap's headers are cut short");
}

// The crafted files of the memory benchmark, at the size vuvictl reads:
// each is refused or decodes, and nothing reads outside its buffers (the
// sanitizer build runs this too).
TEST(BmpDecoder, ResourceHungryFilesAreRefusedOrBounded) {
  for (const auto& [name, bytes] : testing::ResourceHungryBitmaps()) {
    SCOPED_TRACE(name);
    const Decoded decoded = Decode(bytes, 84, 48);
    const bool refused = name.starts_with("declared-") || name == "rle8-5750-square.bmp" ||
                         name.find("cut-short") != std::string::npos || name == "colour-count-beyond-everything.bmp";
    EXPECT_EQ(!decoded.error.empty(), refused) << decoded.error;
  }
}

TEST(BmpDecoder, UndefinedPixelCasesAreRefusedOrDefined) {
  for (const auto& [name, bytes] : testing::UndefinedPixelBitmaps()) {
    SCOPED_TRACE(name);
    const Decoded decoded = Decode(bytes);
    const bool refused = name.starts_with("core-header") || name.find("cut-short") != std::string::npos ||
                         name.find("no-end-mark") != std::string::npos || name.find("zero-masks") != std::string::npos;
    ASSERT_EQ(!decoded.error.empty(), refused) << decoded.error;
    if (refused) continue;
    // In the RLE files index 0 is black and the runs are of index 1, white;
    // in the 1-bit file only index 0 has an entry, black, and one pixel uses it.
    const auto black = std::count(decoded.pixels.begin(), decoded.pixels.end(), K);
    const auto white = std::count(decoded.pixels.begin(), decoded.pixels.end(), W);
    EXPECT_EQ(black + white, 84 * 48);
    long expected_white = 0;
    if (name.find("delta-skips") != std::string::npos) expected_white = 8;
    if (name.find("end-of-line-skips") != std::string::npos) expected_white = 3 * 48;
    if (name.starts_with("one-bit")) expected_white = 84 * 48 - 1;
    EXPECT_EQ(white, expected_white);
  }
}

}  // namespace
}  // namespace vuvi::picture
