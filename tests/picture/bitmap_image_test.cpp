// The strict decoders as the window and vuvictl use them: on well-formed
// files they see what Qt's own reader sees, and hold only the part asked for.
#include "picture/bitmap_image.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include "picture/image_pixels.h"
#include "picture/lcd_scaler.h"

namespace vuvi::picture {
namespace {

TEST(BitmapImage, AgreesWithQtOnTheSeedBitmaps) {
  const QDir corpus(VUVI_PICTURE_CORPUS);
  const QStringList names = corpus.entryList({"*.bmp"}, QDir::Files);
  ASSERT_GE(names.size(), 20);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    QFile file(corpus.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const BitmapImage ours = ReadBitmapImage(file);
    ASSERT_EQ(ours.error, "");
    // Where a file is not what it claims, Qt's answer is no reference: it
    // leaves the pixels an RLE stream skips undefined, and reads a short
    // colour table on into the pixel data.
    if (name.contains("with-skips") || name.startsWith("lying-")) continue;
    QImageReader reader(corpus.filePath(name), "BMP");
    QImage theirs = reader.read();
    if (theirs.isNull()) {
      // Qt does not take every header and coding we do.
      EXPECT_TRUE(name.startsWith("header5") || name.contains("alpha-fields")) << reader.errorString().toStdString();
      continue;
    }
    CompleteColorTable(theirs);
    ASSERT_EQ(ours.image.size(), theirs.size());
    EXPECT_EQ(ours.size, theirs.size());
    // Qt widens 5- and 6-bit levels by a shift (31 becomes 248); ours
    // spreads them over 0 to 255, so full white stays white.
    const int slack = name.contains("16bit") ? 7 : 0;
    int differing = 0;
    for (int y = 0; y < theirs.height(); ++y) {
      for (int x = 0; x < theirs.width(); ++x) {
        const QRgb a = ours.image.pixel(x, y), b = theirs.pixel(x, y);
        const bool near = std::abs(qRed(a) - qRed(b)) <= slack && std::abs(qGreen(a) - qGreen(b)) <= slack &&
                          std::abs(qBlue(a) - qBlue(b)) <= slack;
        if (!near && differing++ == 0) ADD_FAILURE() << x << "," << y << ": " << std::hex << a << " against " << b;
      }
    }
  }
}

TEST(BitmapImage, HoldsOnlyThePartAskedFor) {
  QFile file(QDir(VUVI_PICTURE_CORPUS).filePath("info-1bit-84x48.bmp"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const BitmapImage whole = ReadBitmapImage(file);
  const BitmapImage corner = ReadBitmapImage(file, QSize(10, 7));
  EXPECT_EQ(whole.image.size(), QSize(84, 48));
  EXPECT_EQ(corner.size, QSize(84, 48));
  EXPECT_EQ(corner.image, whole.image.copy(0, 0, 10, 7));
  // Asked for more than there is: the picture.
  EXPECT_EQ(ReadBitmapImage(file, QSize(100, 100)).image, whole.image);
}

// Icons as Qt's writer makes them (32 bits, alpha and a mask that agrees),
// the seed icon and the window's own (4 bits and a mask).
TEST(IconImage, AgreesWithQtOnWellFormedIcons) {
  QImage drawn(20, 12, QImage::Format_ARGB32);
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x)
      drawn.setPixel(x, y, qRgba(x * 12, y * 20, 90, x < 4 ? 0 : x < 8 ? 128 : 255));
  }
  QByteArray written;
  QBuffer buffer(&written);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(drawn.save(&buffer, "ICO"));
  QFile seed(QDir(VUVI_PICTURE_CORPUS).filePath("icon.ico"));
  QFile window(QStringLiteral(VUVI_SOURCE_DIR "/window/resources/vuvi.ico"));
  ASSERT_TRUE(seed.open(QIODevice::ReadOnly) && window.open(QIODevice::ReadOnly));
  const std::pair<const char*, QByteArray> icons[] = {
      {"written by Qt", written}, {"seed", seed.readAll()}, {"the window's", window.readAll()}};
  for (const auto& [name, bytes] : icons) {
    SCOPED_TRACE(name);
    QByteArray copy = bytes;
    QBuffer ours_in(&copy), theirs_in(&copy);
    ours_in.open(QIODevice::ReadOnly);
    theirs_in.open(QIODevice::ReadOnly);
    const BitmapImage ours = ReadIconImage(ours_in);
    ASSERT_EQ(ours.error, "");
    const QImage theirs = QImageReader(&theirs_in, "ICO").read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(ours.image.size(), theirs.size());
    int differing = 0;
    for (int y = 0; y < theirs.height(); ++y) {
      for (int x = 0; x < theirs.width(); ++x) {
        const QRgb a = ours.image.pixel(x, y) & 0xFFFFFF, b = OnWhite(theirs.pixel(x, y));
        if (a != b && differing++ == 0) ADD_FAILURE() << x << "," << y << ": " << std::hex << a << " against " << b;
      }
    }
  }
}

TEST(IconImage, HoldsOnlyThePartAskedFor) {
  QFile file(QStringLiteral(VUVI_SOURCE_DIR "/window/resources/vuvi.ico"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const BitmapImage whole = ReadIconImage(file);
  const BitmapImage corner = ReadIconImage(file, QSize(10, 7));
  EXPECT_EQ(corner.size, QSize(32, 32));
  EXPECT_EQ(corner.image, whole.image.copy(0, 0, 10, 7));
}

}  // namespace
}  // namespace vuvi::picture
