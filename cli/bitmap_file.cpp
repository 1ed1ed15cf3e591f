#include "cli/bitmap_file.h"

#include <QFile>
#include <QImageReader>

#include <cstdint>
#include <span>

#include "commands/bitmap_extent.h"

namespace vuvi::cli {

namespace {

BitmapLoad Failure(const std::string& path, const std::string& why) {
  BitmapLoad load;
  load.error = path + ": " + why;
  return load;
}

}  // namespace

BitmapLoad LoadBitmapFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return Failure(path, "cannot open: " + file.errorString().toStdString());
  if (file.size() == 0) return Failure(path, "the file is empty, not a bitmap");
  const QByteArray head = file.peek(64);

  // Given a device and no format, the reader looks at the bytes only: a PNG
  // named .bmp is still a PNG, and a BMP named .ico still a BMP.
  QImageReader reader(&file);
  const QByteArray format = reader.format();
  const std::string only_bmp = "; only BMP files can be printed";
  if (format.isEmpty()) return Failure(path, "not a bitmap (not a picture format known here)" + only_bmp);
  if (format != "bmp") {
    return Failure(path, "not a bitmap (its content is " + format.toStdString() + ", not bmp)" + only_bmp);
  }
  const qint64 needed = commands::BitmapBytesNeeded(
      std::span(reinterpret_cast<const std::uint8_t*>(head.constData()), static_cast<std::size_t>(head.size())));
  if (file.size() < needed) {
    return Failure(path, "the bitmap is cut short: " + std::to_string(file.size()) + " of its " +
                             std::to_string(needed) + " bytes are there");
  }
  BitmapLoad load;
  if (!reader.read(&load.image)) return Failure(path, "cannot read the bitmap: " + reader.errorString().toStdString());
  return load;
}

}  // namespace vuvi::cli
