/*
 * Draws an LCD image into a stream as text or as a PNG. Both ask PixelSet for one pixel at a time,
 * so neither depends on how the image's bytes are packed.
 */
#include "sim/display_drawing.h"

#include <QBuffer>
#include <QImage>

namespace vuvi::sim {

void WriteAsciiDrawing(std::ostream& out, const LcdImage& image) {
  for (int y = 0; y < kLcdRows; ++y) {
    for (int x = 0; x < kLcdColumns; ++x) out << (PixelSet(image, x, y) ? '#' : '.');
    out << '\n';
  }
}

void WritePngDrawing(std::ostream& out, const LcdImage& image) {
  QImage lcd(kLcdColumns, kLcdRows, QImage::Format_Mono);
  // Index 0 is white and index 1 black, which is why a set pixel is stored as 1 below.
  lcd.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  for (int y = 0; y < kLcdRows; ++y) {
    for (int x = 0; x < kLcdColumns; ++x) lcd.setPixel(x, y, PixelSet(image, x, y) ? 1 : 0);
  }
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  lcd.save(&png, "PNG");
  out.write(png.data().constData(), png.data().size());
}

}  // namespace vuvi::sim
