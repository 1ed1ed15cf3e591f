// The strict decoder as the window and vuvictl use it: on well-formed files
// it sees what Qt's own reader sees, and it holds only the part asked for.
#include "picture/bitmap_image.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include "picture/image_pixels.h"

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

}  // namespace
}  // namespace vuvi::picture
