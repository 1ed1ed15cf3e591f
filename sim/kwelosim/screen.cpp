/*
 * Renders the LCD as text or as a PNG file, both from the image with inverse video applied. Update
 * holds the mutex around Write and failing_; Write itself takes no lock.
 */
#include "sim/kwelosim/screen.h"

#include <QSaveFile>
#include <QString>
#include <cstdio>
#include <sstream>

#include "picture/lcd_drawing.h"

namespace vuvi::sim {

LcdImage ShownImage(const LcdState& lcd) {
  LcdImage image = lcd.image;
  if (lcd.inverse) {
    // One byte holds eight pixels, so 0x01 becomes 0xFE. The cast is needed because ~ yields an
    // int.
    for (auto& byte : image) byte = static_cast<std::uint8_t>(~byte);
  }
  return image;
}

void WriteScreenText(std::ostream& out, const LcdState& lcd) {
  picture::WriteAsciiDrawing(out, ShownImage(lcd));
  out.flush();
}

std::string ScreenFile::Write(const LcdState& lcd) {
  std::ostringstream png;
  picture::WritePngDrawing(png, ShownImage(lcd));
  const std::string data = png.str();
  QSaveFile file(QString::fromStdString(path_));
  // The target is replaced only by commit(); a failure before it leaves the earlier picture in
  // place.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size()) || !file.commit()) {
    return "cannot write " + path_ + ": " + file.errorString().toStdString();
  }
  return {};
}

void ScreenFile::Update(const LcdState& lcd) {
  std::lock_guard lock(mutex_);
  const std::string error = Write(lcd);
  if (!error.empty() && !failing_) std::fprintf(stderr, "kwelosim: %s\n", error.c_str());
  if (error.empty() && failing_) std::fprintf(stderr, "kwelosim: %s written again\n", path_.c_str());
  failing_ = !error.empty();
}

}  // namespace vuvi::sim
