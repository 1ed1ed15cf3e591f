#include "cli/bitmap_file.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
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

// Up to limit + 1 bytes of a pipe, a terminal or another device that cannot
// tell its size; more than limit means too much.
QByteArray ReadAtMost(QIODevice& device, qint64 limit) {
  QByteArray bytes;
  while (bytes.size() <= limit) {
    const QByteArray piece = device.read(std::min<qint64>(1 << 16, limit + 1 - bytes.size()));
    if (piece.isEmpty()) break;  // the end, or an error
    bytes += piece;
  }
  return bytes;
}

}  // namespace

BitmapLoad LoadBitmapFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return Failure(path, "cannot open: " + file.errorString().toStdString());

  // A pipe (/dev/stdin after "cat x.bmp |") has no size until it has been
  // read to its end: read it first, and decide from the bytes.
  QBuffer piped;
  QIODevice* device = &file;
  if (file.isSequential()) {
    // No bitmap the reader would take is larger than its allocation limit
    // (0: none set, then a gigabyte).
    const int limit_mb = QImageReader::allocationLimit();
    const qint64 limit = qint64{limit_mb > 0 ? limit_mb : 1024} << 20;
    piped.setData(ReadAtMost(file, limit));
    if (file.error() != QFileDevice::NoError) {
      return Failure(path, "cannot read: " + file.errorString().toStdString());
    }
    if (piped.size() > limit) {
      return Failure(path, "more than " + std::to_string(limit >> 20) + " MB, too large for a bitmap");
    }
    piped.open(QIODevice::ReadOnly);
    device = &piped;
  }
  const qint64 size = device->size();
  if (size == 0) return Failure(path, "the file is empty, not a bitmap");
  const QByteArray head = device->peek(64);

  // Given a device and no format, the reader looks at the bytes only: a PNG
  // named .bmp is still a PNG, and a BMP named .ico still a BMP.
  QImageReader reader(device);
  const QByteArray format = reader.format();
  const std::string only_bmp = "; only BMP files can be printed";
  if (format.isEmpty()) return Failure(path, "not a bitmap (not a picture format known here)" + only_bmp);
  if (format != "bmp") {
    return Failure(path, "not a bitmap (its content is " + format.toStdString() + ", not bmp)" + only_bmp);
  }
  const qint64 needed = commands::BitmapBytesNeeded(
      std::span(reinterpret_cast<const std::uint8_t*>(head.constData()), static_cast<std::size_t>(head.size())));
  if (size < needed) {
    return Failure(path, "the bitmap is cut short: " + std::to_string(size) + " of its " + std::to_string(needed) +
                             " bytes are there");
  }
  BitmapLoad load;
  if (!reader.read(&load.image)) return Failure(path, "cannot read the bitmap: " + reader.errorString().toStdString());
  return load;
}

}  // namespace vuvi::cli
