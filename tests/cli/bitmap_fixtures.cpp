/*
 * Writes test pictures into a temporary directory and returns their paths, throwing if a file
 * cannot be written. SaveWithQt leaves the encoding to Qt, while Save32Bit lays out header and
 * pixels itself and hands them to SaveBytes. The directory goes away with the BitmapFixtures
 * object, so that object must outlive the use of its paths.
 */
#include "tests/cli/bitmap_fixtures.h"

#include <QFile>
#include <stdexcept>

namespace vuvi::testing {

namespace {

// Low byte first, as BMP stores its numbers: 0x1234 becomes 34 12.
void Le16(QByteArray& bytes, quint16 value) {
  for (int i = 0; i < 2; ++i) bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void Le32(QByteArray& bytes, quint32 value) {
  for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

BitmapFixtures::BitmapFixtures() {
  if (!dir_.isValid()) throw std::runtime_error("no temporary directory");
}

// Composes the path without asking whether the file exists.
std::string BitmapFixtures::Path(const QString& name) const {
  return dir_.filePath(name).toStdString();
}

std::string BitmapFixtures::SaveWithQt(const QString& name, const QImage& image, const char* format) const {
  if (!image.save(dir_.filePath(name), format)) throw std::runtime_error("cannot save " + name.toStdString());
  return Path(name);
}

std::string BitmapFixtures::Save32Bit(const QString& name, const QImage& image, bool alpha_mask) const {
  QByteArray pixels;
  for (int y = image.height() - 1; y >= 0; --y) {  // bottom-up rows
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      // Blue comes first in a BMP pixel. At four bytes a pixel, rows end on a four-byte boundary
      // without padding.
      pixels.append(static_cast<char>(qBlue(c)));
      pixels.append(static_cast<char>(qGreen(c)));
      pixels.append(static_cast<char>(qRed(c)));
      pixels.append(static_cast<char>(qAlpha(c)));
    }
  }
  const quint32 header_size = alpha_mask ? 108 : 40;
  QByteArray bytes("BM");
  // 14 bytes of file header come first. A 2 x 2 picture without masks has 14 + 40 + 16 = 70 bytes,
  // its pixels starting at 54.
  Le32(bytes, 14 + header_size + static_cast<quint32>(pixels.size()));
  Le32(bytes, 0);
  Le32(bytes, 14 + header_size);
  Le32(bytes, header_size);
  Le32(bytes, static_cast<quint32>(image.width()));
  Le32(bytes, static_cast<quint32>(image.height()));
  Le16(bytes, 1);
  Le16(bytes, 32);
  Le32(bytes, alpha_mask ? 3 : 0);  // BI_BITFIELDS : BI_RGB
  Le32(bytes, static_cast<quint32>(pixels.size()));
  Le32(bytes, 2835);
  Le32(bytes, 2835);
  Le32(bytes, 0);
  Le32(bytes, 0);
  if (alpha_mask) {
    // Red, green, blue, alpha, matching the B, G, R, A bytes read as one little-endian number. 40
    // + 16 + 4 + 48 bytes make up the 108 of header_size.
    for (quint32 mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) Le32(bytes, mask);
    Le32(bytes, 0x73524742);                      // 'sRGB'
    for (int i = 0; i < 12; ++i) Le32(bytes, 0);  // end points and gamma
  }
  return SaveBytes(name, bytes + pixels);
}

std::string BitmapFixtures::SaveBytes(const QString& name, const QByteArray& bytes) const {
  QFile file(dir_.filePath(name));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write " + name.toStdString());
  }
  return Path(name);
}

QImage WhiteWithBlack(int width, int height, QImage::Format format, std::initializer_list<std::pair<int, int>> black) {
  QImage image(width, height, format);
  if (format == QImage::Format_Mono) {
    // Index 0 white, 1 black: the packer must go by colour, not by index.
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // fill and setPixel take colour table indexes here, colours in the other branch.
    image.fill(0);
    for (auto [x, y] : black) image.setPixel(x, y, 1);
  } else {
    image.fill(qRgb(255, 255, 255));
    for (auto [x, y] : black) image.setPixel(x, y, qRgb(0, 0, 0));
  }
  return image;
}

}  // namespace vuvi::testing
