#include "cli/bitmap_file.h"

#include <QFile>
#include <QImageReader>

#include <cstdint>

namespace vuvi::cli {

namespace {

std::uint32_t Le(const QByteArray& bytes, qsizetype at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// How many bytes the file must hold for its pixels to be all there, from its
// headers; 0 where that cannot be told. Qt's reader accepts a cut-short
// bitmap and leaves the missing rows undefined, which would then be printed.
qint64 BytesNeeded(const QByteArray& head) {
  if (head.size() < 30) return 0;
  const qint64 offset = Le(head, 10, 4);
  const std::uint32_t info_size = Le(head, 14, 4);
  qint64 width = 0, height = 0, bits = 0, compression = 0, image_size = 0;
  if (info_size == 12) {  // OS/2 core header
    width = Le(head, 18, 2);
    height = Le(head, 20, 2);
    bits = Le(head, 24, 2);
  } else if (info_size >= 40 && head.size() >= 38) {
    width = static_cast<std::int32_t>(Le(head, 18, 4));
    height = static_cast<std::int32_t>(Le(head, 22, 4));
    bits = Le(head, 28, 2);
    compression = Le(head, 30, 4);
    image_size = Le(head, 34, 4);
  } else {
    return 0;
  }
  constexpr qint64 kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
  if (compression == kRgb || compression == kBitFields || compression == kAlphaBitFields) {
    const qint64 stride = (width * bits + 31) / 32 * 4;
    return offset + stride * (height < 0 ? -height : height);
  }
  if (compression == kRle8 || compression == kRle4) return offset + image_size;
  return 0;
}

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
  const qint64 needed = BytesNeeded(head);
  if (file.size() < needed) {
    return Failure(path, "the bitmap is cut short: " + std::to_string(file.size()) + " of its " +
                             std::to_string(needed) + " bytes are there");
  }
  BitmapLoad load;
  if (!reader.read(&load.image)) return Failure(path, "cannot read the bitmap: " + reader.errorString().toStdString());
  return load;
}

}  // namespace vuvi::cli
