/*
 * Copies the display bytes into a one-bit image, which Qt encodes in memory before it goes to the
 * stream.
 */
#include <QBuffer>
#include <QImage>

#include "picture/lcd_drawing.h"

namespace vuvi::picture {

void WritePngDrawing(std::ostream& out, const LcdBytes& image) {
  constexpr int kColumns = 84, kRows = 48;
  QImage lcd(kColumns, kRows, QImage::Format_Mono);
  // Index 1 is black, matching the 1 stored for dark pixels.
  lcd.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) lcd.setPixel(x, y, DarkAt(image, x, y) ? 1 : 0);
  }
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  lcd.save(&png, "PNG");
  out.write(png.data().constData(), png.data().size());
}

}  // namespace vuvi::picture
