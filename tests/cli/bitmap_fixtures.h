// Pictures the tests write themselves: BMP files of 1, 24 and 32 bits per
// pixel (Qt writes the first two; 32-bit ones it would store as 24-bit, so
// those are written here byte by byte), an icon, and broken files.
#pragma once

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <initializer_list>
#include <string>
#include <utility>

namespace vuvi::testing {

class BitmapFixtures {
 public:
  BitmapFixtures();

  std::string Path(const QString& name) const;

  // Qt's writer: a Format_Mono image gives a 1-bit file, Format_RGB888 a 24-bit one.
  std::string SaveWithQt(const QString& name, const QImage& image, const char* format = "BMP") const;
  // BITMAPINFOHEADER, 32 bits, BI_RGB; the fourth byte of each pixel is its alpha.
  // With alpha_mask, a BITMAPV4HEADER with bit fields that declare it alpha.
  std::string Save32Bit(const QString& name, const QImage& image, bool alpha_mask) const;
  std::string SaveBytes(const QString& name, const QByteArray& bytes) const;

 private:
  QTemporaryDir dir_;
};

// A white picture of the given size and format with the listed pixels black.
QImage WhiteWithBlack(int width, int height, QImage::Format format, std::initializer_list<std::pair<int, int>> black);

}  // namespace vuvi::testing
