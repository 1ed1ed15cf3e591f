// A transparent picture is shown on white by one rule, whether it is cut,
// fitted or decoded as PNG: a pixel at the threshold must not turn black
// in one path and white in another.
#include <gtest/gtest.h>

#include <QImage>

#include "picture/lcd_scaler.h"
#include "picture/picture_reader.h"

namespace vuvi::picture {
namespace {

TEST(Transparency, TheCutPathPutsEveryLevelOnWhiteAsTheOthersDo) {
  QImage image(256, 4, QImage::Format_ARGB32);
  const std::uint32_t colours[] = {0x000000, 0x7F7F7F, 0x123456, 0xFFFFFF};
  for (int y = 0; y < 4; ++y) {
    for (int alpha = 0; alpha < 256; ++alpha) image.setPixel(alpha, y, static_cast<QRgb>(alpha) << 24 | colours[y]);
  }
  const QImage opaque = Opaque(image);
  ASSERT_EQ(opaque.format(), QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y) {
    for (int alpha = 0; alpha < 256; ++alpha) {
      SCOPED_TRACE("colour " + std::to_string(colours[y]) + ", alpha " + std::to_string(alpha));
      EXPECT_EQ(opaque.pixel(alpha, y) & 0xFFFFFF, OnWhite(image.pixel(alpha, y)));
    }
  }
}

}  // namespace
}  // namespace vuvi::picture
