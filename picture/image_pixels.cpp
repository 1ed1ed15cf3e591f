/*
 * Serves a QImage's pixels as colour values, after the constructor has filled up the colour table
 * so that each index a pixel can hold has an entry.
 */
#include "picture/image_pixels.h"

namespace vuvi::picture {

namespace {
constexpr std::uint32_t kWhite = 0x00FFFFFF;
}

void CompleteColorTable(QImage& image) {
  const QImage::Format format = image.format();
  if (format != QImage::Format_Mono && format != QImage::Format_MonoLSB && format != QImage::Format_Indexed8) return;
  // A 1-bit image needs 2 entries, an 8-bit one 256.
  const qsizetype entries = qsizetype{1} << image.depth();
  if (image.colorCount() >= entries) return;
  QList<QRgb> table = image.colorTable();
  while (table.size() < entries) table.append(qRgb(255, 255, 255));
  image.setColorTable(table);
}

ImagePixels::ImagePixels(QImage image) : image_(std::move(image)) {
  CompleteColorTable(image_);
}

std::uint32_t ImagePixels::ColorAt(int x, int y) const {
  if (!image_.valid(x, y)) return kWhite;
  // A bitmap's pixel is the colour it stores, as on the screen.
  const QRgb rgb = image_.pixel(x, y);
  // QRgb has red above green and blue, the result has it lowest: pure red 0x00FF0000 becomes
  // 0x000000FF.
  return static_cast<std::uint32_t>(qRed(rgb)) | static_cast<std::uint32_t>(qGreen(rgb)) << 8 |
         static_cast<std::uint32_t>(qBlue(rgb)) << 16;
}

}  // namespace vuvi::picture
