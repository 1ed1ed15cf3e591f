#include "picture/picture_reader.h"

#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/bitmap_image.h"
#include "picture/gif_guard.h"
#include "picture/image_pixels.h"

namespace vuvi::picture {

namespace {

PictureLoad Failure(std::string why) {
  PictureLoad load;
  load.error = std::move(why);
  return load;
}

PictureLoad TooManyBytes() {
  return Failure("more than " + std::to_string(kMaxPipedBytes >> 20) + " MB, too large for a picture");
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

std::span<const std::uint8_t> ToBytes(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

bool TooLarge(QSize size) {
  return qint64{size.width()} * size.height() > kMaxPicturePixels;
}

PictureLoad ReadWithQt(QIODevice& device, QSize part) {
  QImageReader reader(&device);
  reader.setAutoTransform(true);  // a photo shows upright, as its camera meant
  const QByteArray format = reader.format();
  if (format.isEmpty()) {
    return Failure("not a picture in a format known here (" +
                   QImageReader::supportedImageFormats().join(", ").toStdString() + ")");
  }
  // Every reader Qt brings tells the size from the header; one that cannot
  // has a header it cannot follow, and is not trusted with a decode whose
  // size nobody knows beforehand.
  const QSize declared = reader.size();
  if (!declared.isValid()) {
    return Failure("cannot read the " + format.toStdString() + " picture: its header gives no size");
  }
  if (TooLarge(declared)) return Failure(TooLargeText(declared.width(), declared.height()));
  QImage image;
  if (!reader.read(&image)) {
    return Failure("cannot read the " + format.toStdString() + " picture: " + reader.errorString().toStdString());
  }
  // A header that understated the size (a picture inside an icon) is caught here.
  if (TooLarge(image.size())) return Failure(TooLargeText(image.width(), image.height()));
  PictureLoad load;
  load.size = image.size();
  if (part.isValid()) image = image.copy(QRect(QPoint(0, 0), part.boundedTo(image.size())));
  load.image = Opaque(std::move(image));
  return load;
}

// A random-access device holding the whole picture.
PictureLoad ReadDevice(QIODevice& device, QSize part) {
  if (device.size() == 0) return Failure("the file is empty, not a picture");

  // BMP files go to our own decoder, which defines every pixel it gives.
  if (device.peek(2) == "BM") {
    BitmapImage bitmap = ReadBitmapImage(device, part);
    if (!bitmap.error.empty()) return Failure(bitmap.error);
    return PictureLoad{std::move(bitmap.image), bitmap.size, {}};
  }
  if (LooksLikeGif(ToBytes(device.peek(6)))) {
    // Qt's GIF decoder reads memory it never wrote for some files (see gif_guard.h).
    const QByteArray whole = ReadAtMost(device, kMaxPipedBytes);
    if (whole.size() > kMaxPipedBytes) return TooManyBytes();
    const std::vector<std::uint8_t> rearranged = GifForQt(ToBytes(whole));
    QBuffer gif;
    gif.setData(reinterpret_cast<const char*>(rearranged.data()), static_cast<qsizetype>(rearranged.size()));
    gif.open(QIODevice::ReadOnly);
    return ReadWithQt(gif, part);
  }
  return ReadWithQt(device, part);
}

}  // namespace

QImage Opaque(QImage image) {
  CompleteColorTable(image);
  if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
  QImage ground(image.size(), QImage::Format_RGB32);
  ground.fill(Qt::white);
  QPainter painter(&ground);
  painter.drawImage(0, 0, image);
  painter.end();
  return ground;
}

std::string PictureName(const std::string& path) {
  return path == kStandardInput ? "standard input" : path;
}

PictureLoad ReadPictureFile(const std::string& path, QSize part) {
  QFile file(QString::fromStdString(path));
  const bool opened =
      path == kStandardInput ? file.open(STDIN_FILENO, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
  if (!opened) return Failure("cannot open: " + file.errorString().toStdString());
  if (!file.isSequential()) return ReadDevice(file, part);

  // A pipe has no size until it has been read to its end: read it first,
  // and decide from the bytes.
  QBuffer piped;
  piped.setData(ReadAtMost(file, kMaxPipedBytes));
  if (file.error() != QFileDevice::NoError) return Failure("cannot read: " + file.errorString().toStdString());
  if (piped.size() > kMaxPipedBytes) return TooManyBytes();
  piped.open(QIODevice::ReadOnly);
  return ReadDevice(piped, part);
}

PictureLoad ReadPictureBytes(const QByteArray& bytes, QSize part) {
  QByteArray shared = bytes;
  QBuffer buffer(&shared);
  buffer.open(QIODevice::ReadOnly);
  return ReadDevice(buffer, part);
}

}  // namespace vuvi::picture
