/*
 * Checks that PNG bytes decode to the right colours, that broken or oversized input ends in an
 * error text, and that rows of pixels scale as they should. The decoder tests mostly build a file
 * with WritePng and pass it to DecodeAll, which looks for an error after construction and then
 * lets Decode hand runs of pixels to a callback that places and counts them. The scaler tests feed
 * LcdScaler::AddRow by hand, with the same row, start column, step, colours and count that the
 * callback takes, and read Result once the rows are in.
 */
#include "picture/png_decoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <vector>

#include "picture/lcd_scaler.h"
#include "tests/support/png_builder.h"

namespace vuvi::picture {
namespace {

using testing::PngSpec;
using testing::WritePng;

// Every pixel the decoder hands out, in place; a pixel handed out twice or
// never shows as 0xFF000000.
std::vector<std::uint32_t> DecodeAll(const std::vector<std::uint8_t>& file, std::string* error = nullptr) {
  MemoryBytes bytes(file);
  PngDecoder decoder(bytes);
  // The header is judged during construction, so an error can stand before Decode is called. An
  // empty vector, here and after a failed Decode, is how callers see a failure.
  if (!decoder.Error().empty()) {
    if (error) *error = decoder.Error();
    return {};
  }
  const std::size_t w = static_cast<std::size_t>(decoder.Width());
  std::vector<std::uint32_t> pixels(w * static_cast<std::size_t>(decoder.Height()), 0xFF000000);
  std::vector<int> times(pixels.size(), 0);
  const bool ok = decoder.Decode([&](int y, int x0, int dx, const std::uint32_t* colours, int count) {
    for (int i = 0; i < count; ++i) {
      // A run covers columns x0, x0 + dx and so on, as the passes of an interlaced file need: x0 =
      // 4, dx = 8 and a count of 2 fill columns 4 and 12 of row y.
      const std::size_t at = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x0 + i * dx);
      pixels[at] = colours[i];
      ++times[at];
    }
  });
  if (!ok) {
    if (error) *error = decoder.Error();
    return {};
  }
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Expected colours have a zero top byte, so this marker equals none of them, not even black. A
    // pixel written twice with the right colour therefore still fails the comparison.
    if (times[i] != 1) pixels[i] = 0xFF000000;
  }
  return pixels;
}

std::uint32_t Pattern(int x, int y) {
  // Products above 255 spill into the next channel and merge by OR, while the top byte stays 0xFF,
  // so each pixel is opaque. At (12, 0) red is 480 = 0x1E0: its ninth bit vanishes in the alpha
  // and the colour is 0xFFE000F0.
  return 0xFF000000 | static_cast<std::uint32_t>(x * 40) << 16 | static_cast<std::uint32_t>(y * 50) << 8 |
         static_cast<std::uint32_t>((x + y) * 20);
}

TEST(PngDecoder, EveryKindComesOutAsTheSameColours) {
  struct Case {
    const char* name;
    PngSpec spec;
  };
  // 13 x 11 is no multiple of the 8 x 8 interlacing grid, so blocks are cut at the edges; at 1 x 1
  // only the first pass holds a pixel. The palette case has 30 pixels, well within the 256 colours
  // a palette can hold.
  const Case cases[] = {
      {"rgb 8", {6, 5, PNG_COLOR_TYPE_RGB, 8, false}},
      {"rgb 16", {6, 5, PNG_COLOR_TYPE_RGB, 16, false}},
      {"rgba 8", {6, 5, PNG_COLOR_TYPE_RGB_ALPHA, 8, false}},
      {"palette", {6, 5, PNG_COLOR_TYPE_PALETTE, 8, false}},
      {"interlaced", {6, 5, PNG_COLOR_TYPE_RGB, 8, true}},
      {"interlaced 1 x 1", {1, 1, PNG_COLOR_TYPE_RGB, 8, true}},
      {"interlaced 16-bit", {13, 11, PNG_COLOR_TYPE_RGB, 16, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pixels = DecodeAll(WritePng(c.spec, Pattern));
    // A failed decode gives no pixels, so the test must stop here before the loop indexes them.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(c.spec.width * c.spec.height));
    for (int y = 0; y < c.spec.height; ++y) {
      for (int x = 0; x < c.spec.width; ++x) {
        ASSERT_EQ(pixels[static_cast<std::size_t>(y * c.spec.width + x)], Pattern(x, y) & 0xFFFFFF) << x << "," << y;
      }
    }
  }
}

TEST(PngDecoder, GreyAndTransparencyShowOnWhite) {
  const auto grey =
      DecodeAll(WritePng({2, 1, PNG_COLOR_TYPE_GRAY, 8}, [](int x, int) { return x ? 0xFF808080u : 0xFF000000u; }));
  EXPECT_EQ(grey, (std::vector<std::uint32_t>{0x000000, 0x808080}));
  const auto alpha = DecodeAll(WritePng({3, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8}, [](int x, int) {
    return std::array<std::uint32_t, 3>{0x00000000, 0x80000000, 0xFF000000}[static_cast<std::size_t>(x)];
  }));
  // Black at alpha 0x80 lets 255 - 128 = 127 of the white through, hence 0x7F in each channel.
  EXPECT_EQ(alpha, (std::vector<std::uint32_t>{0xFFFFFF, 0x7F7F7F, 0x000000}));
}

TEST(PngDecoder, DamageBecomesOurErrorText) {
  auto file = WritePng({30, 20, PNG_COLOR_TYPE_RGB, 8}, Pattern);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* starts;
  };
  std::vector<std::uint8_t> bad_crc = file;
  bad_crc[29] ^= 0xFF;  // inside IHDR's CRC
  // Twenty bytes end inside IHDR, just after the width. Cutting 30 from the end removes the
  // 12-byte IEND and 18 bytes before it but leaves the header whole, so the error has to be the
  // one for damaged pixels.
  const Case cases[] = {
      {"header cut", {file.begin(), file.begin() + 20}, "not a valid PNG picture: "},
      {"pixels cut", {file.begin(), file.end() - 30}, "the PNG picture is damaged: "},
      {"header CRC", bad_crc, "not a valid PNG picture: "},
      {"not a PNG", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, "not a valid PNG picture: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(DecodeAll(c.bytes, &error).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // libpng prints nothing of its own
    EXPECT_TRUE(error.starts_with(c.starts)) << error;
  }
}

TEST(PngDecoder, TooLargeIsRefusedFromTheHeader) {
  // Only the header is needed: the pixel data is never reached.
  auto file = WritePng({1, 1, PNG_COLOR_TYPE_GRAY, 8}, Pattern);
  png_save_uint_32(&file[16], 5000);
  png_save_uint_32(&file[20], 5000);
  // The CRC covers the chunk type and its 13 data bytes, 17 from offset 12. Without a matching one
  // the file would be refused as an invalid PNG before its size counted.
  const png_uint_32 crc = png_uint_32(crc32(0, &file[12], 17));
  png_save_uint_32(&file[29], crc);
  MemoryBytes bytes(file);
  PngDecoder decoder(bytes);
  EXPECT_EQ(decoder.Error(), TooLargeText(5000, 5000));
}

TEST(LcdScaler, AveragesWhenShrinkingAndSamplesWhenAsked) {
  // A checkerboard halved is an even grey; sampled, it keeps its black.
  std::vector<std::uint32_t> row0 = {0, 0xFFFFFF, 0, 0xFFFFFF}, row1 = {0xFFFFFF, 0, 0xFFFFFF, 0};
  LcdScaler average(4, 2, 2, 1, LcdScaler::Mode::Average);
  average.AddRow(0, 0, 1, row0.data(), 4);
  average.AddRow(1, 0, 1, row1.data(), 4);
  // Each target pixel covers 2 x 2 source pixels, two black and two white: 510 / 4 = 127.5,
  // rounded up to 0x80.
  EXPECT_EQ(average.Result(), (std::vector<std::uint32_t>{0x808080, 0x808080}));
  LcdScaler nearest(4, 2, 2, 1, LcdScaler::Mode::Nearest);
  nearest.AddRow(0, 0, 1, row0.data(), 4);
  nearest.AddRow(1, 0, 1, row1.data(), 4);
  // Centres at source (1, 1) and (3, 1).
  EXPECT_EQ(nearest.Result(), (std::vector<std::uint32_t>{0, 0}));
}

TEST(LcdScaler, EnlargesByNearestAndLeavesUnreachedWhite) {
  std::vector<std::uint32_t> row = {0x000000, 0x102030};
  LcdScaler scaler(2, 1, 4, 2, LcdScaler::Mode::Average);
  scaler.AddRow(0, 0, 1, row.data(), 2);
  // Even in Average mode, enlarging copies the nearest source pixel: each of the two becomes a 2 x
  // 2 block, with no blended colours between them.
  EXPECT_EQ(scaler.Result(), (std::vector<std::uint32_t>{0, 0, 0x102030, 0x102030, 0, 0, 0x102030, 0x102030}));
  // A cut: the source's top-left part only, the rest ignored.
  LcdScaler cut(2, 2, 2, 2, LcdScaler::Mode::Nearest);
  std::vector<std::uint32_t> wide = {1, 2, 3, 4};
  cut.AddRow(0, 0, 1, wide.data(), 4);
  cut.AddRow(5, 0, 1, wide.data(), 4);
  EXPECT_EQ(cut.Result(), (std::vector<std::uint32_t>{1, 2, 0xFFFFFF, 0xFFFFFF}));
}

// Pixels spread by an interlaced file's passes land where they belong.
TEST(LcdScaler, TakesPixelsInAnyOrder) {
  LcdScaler scaler(4, 1, 2, 1, LcdScaler::Mode::Average);
  std::vector<std::uint32_t> even = {0x000000, 0x000000}, odd = {0xFFFFFF, 0xFFFFFF};
  // The odd columns 1 and 3 come before the even 0 and 2, so a target pixel's sum must stay open
  // until both its halves have arrived.
  scaler.AddRow(0, 1, 2, odd.data(), 2);
  scaler.AddRow(0, 0, 2, even.data(), 2);
  EXPECT_EQ(scaler.Result(), (std::vector<std::uint32_t>{0x808080, 0x808080}));
}

}  // namespace
}  // namespace vuvi::picture
