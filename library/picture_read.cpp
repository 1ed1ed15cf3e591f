// A picture file read for showing: the LCD's corner of it as pixels, through
// the reading PackFile uses, or through the reader of a format the caller
// names.
#include <QFile>
#include <QImage>

#include "kwelo/picture.h"
#include "picture/bitmap_image.h"
#include "picture/bmp_decoder.h"
#include "picture/lcd_render.h"
#include "picture/picture_reader.h"

namespace kwelo {

namespace {

namespace picture = vuvi::picture;

const QSize kCorner(kLcdWidth, kLcdHeight);

PictureRead Failure(std::string why) {
  PictureRead read;
  read.error = std::move(why);
  return read;
}

// image: the picture or at least its corner; size: the whole picture's.
PictureRead Corner(const QImage& image, QSize size) {
  const QImage corner =
      image.copy(QRect(QPoint(0, 0), kCorner.boundedTo(image.size()))).convertToFormat(QImage::Format_RGBA8888);
  if (corner.isNull()) return Failure("not enough memory for the picture");
  PictureRead read;
  read.width = size.width();
  read.height = size.height();
  read.part_width = corner.width();
  read.part_height = corner.height();
  const auto row_bytes = static_cast<std::size_t>(corner.width()) * 4;
  read.rgba.reserve(row_bytes * static_cast<std::size_t>(corner.height()));
  for (int y = 0; y < corner.height(); ++y) {
    const uchar* line = corner.constScanLine(y);
    read.rgba.insert(read.rgba.end(), line, line + row_bytes);
  }
  return read;
}

PictureRead ReadBmp(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return Failure("cannot open: " + file.errorString().toStdString());
  const picture::BitmapImage bitmap = picture::ReadBitmapImage(file, kCorner);
  if (!bitmap.error.empty()) return Failure(bitmap.error);
  return Corner(bitmap.image, bitmap.size);
}

// Our own decoder, not Qt's icon reader: that one fills some damaged icons
// from memory it never wrote.
PictureRead ReadIco(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return Failure("cannot open: " + file.errorString().toStdString());
  const picture::BitmapImage icon = picture::ReadIconImage(file, kCorner);
  if (!icon.error.empty()) return Failure(icon.error);
  return Corner(icon.image, icon.size);
}

}  // namespace

PictureRead ReadPictureFile(const std::string& path, PictureFormat format) {
  switch (format) {
    case PictureFormat::Bmp: return ReadBmp(path);
    case PictureFormat::Ico: return ReadIco(path);
    case PictureFormat::ByContent: break;
  }
  const picture::PictureLoad load = picture::ReadPictureFile(path, picture::LcdOptions{});
  if (!load.error.empty()) return Failure(load.error);
  return Corner(load.image, load.size);
}

}  // namespace kwelo
