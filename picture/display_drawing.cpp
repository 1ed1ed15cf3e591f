/*
 * Unpacks a display image pixel by pixel and writes it to a stream as text or as PNG; IsBlack
 * alone knows the packed layout.
 */
#include "picture/display_drawing.h"

#include <QBuffer>
#include <QImage>

namespace vuvi::picture {

namespace {

using commands::kLcdHeight;
using commands::kLcdWidth;

// A byte holds eight pixels one below the other, lowest bit on top: pixel (3, 10) is bit 2 of byte
// 84 + 3 = 87.
bool IsBlack(const commands::DisplayImage& image, int x, int y) {
  return (image[static_cast<std::size_t>((y / 8) * kLcdWidth + x)] >> (y % 8)) & 1;
}

}  // namespace

void WriteAsciiDrawing(std::ostream& out, const commands::DisplayImage& image) {
  for (int y = 0; y < kLcdHeight; ++y) {
    for (int x = 0; x < kLcdWidth; ++x) out << (IsBlack(image, x, y) ? '#' : '.');
    out << '\n';
  }
}

void WritePngDrawing(std::ostream& out, const commands::DisplayImage& image) {
  QImage lcd(kLcdWidth, kLcdHeight, QImage::Format_Mono);
  lcd.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  for (int y = 0; y < kLcdHeight; ++y) {
    for (int x = 0; x < kLcdWidth; ++x) lcd.setPixel(x, y, IsBlack(image, x, y) ? 1 : 0);
  }
  // Encoded in memory first, as QImage cannot save to a std::ostream.
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  lcd.save(&png, "PNG");
  out.write(png.data().constData(), png.data().size());
}

}  // namespace vuvi::picture
