#include "cli/picture_file.h"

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

namespace vuvi::cli {

namespace {

PictureLoad Failure(const std::string& path, const std::string& why) {
  PictureLoad load;
  load.error = PictureName(path) + ": " + why;
  return load;
}

PictureLoad TooManyBytes(const std::string& path) {
  return Failure(path, "more than " + std::to_string(kMaxPipedBytes >> 20) + " MB, too large for a picture");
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
  return qint64{size.width()} * size.height() > picture::kMaxPicturePixels;
}

// Every picture leaves here as opaque RGB32: a palette entry the file lacks
// is white, as in the window, and so is what shows through transparency,
// since the LCD's ground is white.
QImage Opaque(QImage image) {
  picture::CompleteColorTable(image);
  if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
  QImage ground(image.size(), QImage::Format_RGB32);
  ground.fill(Qt::white);
  QPainter painter(&ground);
  painter.drawImage(0, 0, image);
  painter.end();
  return ground;
}

PictureLoad ReadWithQt(const std::string& path, QIODevice& device, QSize part) {
  QImageReader reader(&device);
  reader.setAutoTransform(true);  // a photo shows upright, as its camera meant
  const QByteArray format = reader.format();
  if (format.isEmpty()) {
    return Failure(path, "not a picture in a format known here (" +
                             QImageReader::supportedImageFormats().join(", ").toStdString() + ")");
  }
  const QSize declared = reader.size();
  if (declared.isValid() && TooLarge(declared)) {
    return Failure(path, picture::TooLargeText(declared.width(), declared.height()));
  }
  // A format that does not tell its size up front still stops at the limit.
  const int limit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(static_cast<int>(picture::kMaxPicturePixels * 4 >> 20) + 1);
  QImage image;
  const bool read = reader.read(&image);
  QImageReader::setAllocationLimit(limit);
  if (!read) {
    return Failure(path, "cannot read the " + format.toStdString() + " picture: " + reader.errorString().toStdString());
  }
  if (TooLarge(image.size())) return Failure(path, picture::TooLargeText(image.width(), image.height()));
  PictureLoad load;
  load.size = image.size();
  if (part.isValid()) image = image.copy(QRect(QPoint(0, 0), part.boundedTo(image.size())));
  load.image = Opaque(std::move(image));
  return load;
}

}  // namespace

std::string PictureName(const std::string& path) {
  return path == kStandardInput ? "standard input" : path;
}

PictureLoad LoadPictureFile(const std::string& path, QSize part) {
  QFile file(QString::fromStdString(path));
  const bool opened =
      path == kStandardInput ? file.open(STDIN_FILENO, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
  if (!opened) return Failure(path, "cannot open: " + file.errorString().toStdString());

  // A pipe has no size until it has been read to its end: read it first,
  // and decide from the bytes.
  QBuffer piped;
  QIODevice* device = &file;
  if (file.isSequential()) {
    piped.setData(ReadAtMost(file, kMaxPipedBytes));
    if (file.error() != QFileDevice::NoError) {
      return Failure(path, "cannot read: " + file.errorString().toStdString());
    }
    if (piped.size() > kMaxPipedBytes) {
      return TooManyBytes(path);
    }
    piped.open(QIODevice::ReadOnly);
    device = &piped;
  }
  if (device->size() == 0) return Failure(path, "the file is empty, not a picture");

  // BMP files go to our own decoder, which defines every pixel it gives.
  if (device->peek(2) == "BM") {
    picture::BitmapImage bitmap = picture::ReadBitmapImage(*device, part);
    if (!bitmap.error.empty()) return Failure(path, bitmap.error);
    return PictureLoad{std::move(bitmap.image), bitmap.size, {}};
  }
  if (picture::LooksLikeGif(ToBytes(device->peek(6)))) {
    // Qt's GIF decoder reads memory it never wrote for some files (see gif_guard.h).
    const QByteArray whole = ReadAtMost(*device, kMaxPipedBytes);
    if (whole.size() > kMaxPipedBytes) return TooManyBytes(path);
    const std::vector<std::uint8_t> rearranged = picture::GifForQt(ToBytes(whole));
    QBuffer gif;
    gif.setData(reinterpret_cast<const char*>(rearranged.data()), static_cast<qsizetype>(rearranged.size()));
    gif.open(QIODevice::ReadOnly);
    return ReadWithQt(path, gif, part);
  }
  return ReadWithQt(path, *device, part);
}

}  // namespace vuvi::cli
