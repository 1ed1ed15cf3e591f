#include "sim/display_drawing.h"

#include <QBuffer>
#include <QImage>

namespace vuvi::sim {

namespace {

bool IsBlack(const LcdImage& image, int x, int y) {
  return (image[static_cast<std::size_t>((y / 8) * kLcdColumns + x)] >> (y % 8)) & 1;
}

}  // namespace

void WriteAsciiDrawing(std::ostream& out, const LcdImage& image) {
  for (int y = 0; y < kLcdRows; ++y) {
    for (int x = 0; x < kLcdColumns; ++x) out << (IsBlack(image, x, y) ? '#' : '.');
    out << '\n';
  }
}

void WritePngDrawing(std::ostream& out, const LcdImage& image) {
  QImage lcd(kLcdColumns, kLcdRows, QImage::Format_Mono);
  lcd.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  for (int y = 0; y < kLcdRows; ++y) {
    for (int x = 0; x < kLcdColumns; ++x) lcd.setPixel(x, y, IsBlack(image, x, y) ? 1 : 0);
  }
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  lcd.save(&png, "PNG");
  out.write(png.data().constData(), png.data().size());
}

}  // namespace vuvi::sim
