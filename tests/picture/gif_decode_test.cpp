// What Qt's reader shows of a GIF rearranged for it: the first picture's own
// colours where it covers the screen, the global background colour around it.
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "picture/gif_guard.h"

namespace vuvi::picture {
namespace {

// A 3 x 2 screen (global table: 0 red, 1 green; background 1) with a 2 x 1
// picture at (left, 0) whose own table is 0 blue, 1 yellow and whose pixels
// are indices 0 and 1.
QImage Decoded(std::uint8_t left, std::uint8_t width) {
  std::vector<std::uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0x80, 1, 0,
                                0xFF, 0, 0, 0, 0xFF, 0,  // global table
                                ',', left, 0, 0, 0, width, 0, 2, 0, 0x80,
                                0, 0, 0xFF, 0xFF, 0xFF, 0,  // the picture's table
                                2, 3, 0x44, 0x10, 0x05, 0, ';'};  // clear, 0, 1, 0 in 3 bits; 1, end in 4
  const std::vector<std::uint8_t> rearranged = GifForQt(gif);
  return QImage::fromData(reinterpret_cast<const uchar*>(rearranged.data()), static_cast<int>(rearranged.size()))
      .convertToFormat(QImage::Format_RGB32);
}

TEST(GifDecode, PicturesColoursInsideTheGlobalBackgroundAround) {
  const QImage image = Decoded(1, 2);
  ASSERT_EQ(image.size(), QSize(3, 2));
  EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0xFF));
  EXPECT_EQ(image.pixel(2, 0), qRgb(0xFF, 0xFF, 0));
  EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0xFF));
  EXPECT_EQ(image.pixel(2, 1), qRgb(0xFF, 0xFF, 0));
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0xFF, 0));
  EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0xFF, 0));
}

}  // namespace
}  // namespace vuvi::picture
