// Pictures without a port: pixels packed into the display image and back,
// the dither names, and the text layout.
#include <gtest/gtest.h>

#include "kwelo/picture.h"
#include "kwelo/terminal.h"

namespace kwelo {
namespace {

TEST(Pictures, PackPutsEachPixelAtItsBitAndUnpackTakesItBack) {
  Pixels pixels{};
  auto set = [&](int x, int y) { pixels[static_cast<std::size_t>(y * kLcdWidth + x)] = true; };
  set(0, 0);
  set(83, 0);
  set(5, 9);
  set(83, 47);
  const DisplayImage image = Pack(pixels);
  // Pixel (x, y) goes to byte y / 8 * 84 + x, bit y % 8, with the lowest bit on top. So (5, 9) is
  // bit 1 of byte 84 + 5, 0x02, and (83, 47) is bit 7 of the last byte, 0x80.
  DisplayImage expected{};
  expected[0] = 0x01;
  expected[83] = 0x01;
  expected[84 + 5] = 0x02;
  expected[5 * 84 + 83] = 0x80;
  EXPECT_EQ(image, expected);
  EXPECT_EQ(Unpack(image), pixels);

  DisplayImage any{};
  // 37 is odd, so any 256 neighbouring bytes take on all 256 values, and the round trip covers
  // every bit pattern.
  for (std::size_t i = 0; i < any.size(); ++i) any[i] = static_cast<std::uint8_t>(i * 37 + 11);
  EXPECT_EQ(Pack(Unpack(any)), any);
}

TEST(Pictures, DitherNamesAreTheCommandLines) {
  for (Dither method : {Dither::FloydSteinberg, Dither::Atkinson, Dither::Ordered})
    EXPECT_EQ(DitherByName(DitherName(method)), method);
  EXPECT_EQ(DitherName(Dither::FloydSteinberg), "floyd-steinberg");
  EXPECT_EQ(DitherByName("atkinson"), Dither::Atkinson);
  EXPECT_EQ(DitherByName("ordered"), Dither::Ordered);
  // Names are matched by exact case, and an unknown name gives an empty result.
  EXPECT_FALSE(DitherByName("Atkinson"));
  EXPECT_FALSE(DitherByName(""));
}

TEST(TextLayout, IsTheCommandLinesAndTakesAnyFirstRow) {
  TextLayout layout = LayOutText("Temperatur 21 Grad\\nLuft 40 %", 4, false);
  EXPECT_EQ(layout.rows, (std::vector<TextRow>{{4, "Temperatur 21"}, {5, "Grad"}}));
  EXPECT_EQ(layout.cut_rows, 1);
  // Row 6 lies below the last row, so everything is cut, where Terminal::ShowText refuses the same
  // row. A negative first row counts as 0.
  layout = LayOutText("a", 6, true);
  EXPECT_TRUE(layout.rows.empty());
  EXPECT_EQ(layout.cut_rows, 1);
  layout = LayOutText("a", -3, false);
  EXPECT_EQ(layout.rows, (std::vector<TextRow>{{0, "a"}}));
}

}  // namespace
}  // namespace kwelo
