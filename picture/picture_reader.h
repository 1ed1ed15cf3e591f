// Reading a picture for the LCD: any format Qt reads, told by the content
// rather than the name; BMP and icon files through our strict decoders and
// PNG files through libpng, a row at a time into what lands on the LCD. Changes
// no process-wide Qt setting: the size is checked from the picture's header
// before anything is decoded.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <string>

#include "picture/lcd_render.h"

namespace vuvi::picture {

inline constexpr char kStandardInput[] = "-";

// Piped input is read whole before it is decoded; beyond this it cannot be
// a picture of the size allowed.
inline constexpr qint64 kMaxPipedBytes = qint64{128} << 20;

struct PictureLoad {
  QImage image;       // Format_RGB32, transparency shown on white; null on failure
  QSize size;         // the whole picture's; `image` may hold a part or a scaled copy
  std::string error;  // on failure: what is wrong, without naming the picture
};

// How messages name a file: its path, or "standard input".
std::string PictureName(const std::string& path);

// What RenderForLcd needs of the picture for these options: when cut, the
// top-left LcdPart (a BMP file is decoded no further); when fitted, the
// picture at FittedSize, scaled while it is read where the format allows
// (PNG, BMP and icons here, JPEG by Qt), else scaled once it is read. Refuses
// a file that cannot be opened or read, an empty one, one in no format known
// here, a damaged one, and one of more pixels than its cap (pixel_cap.h):
// fitted while it is decoded, a PNG, BMP or baseline JPEG file may have more
// than any other. "-" reads standard input, which keeps the smaller cap.
PictureLoad ReadPictureFile(const std::string& path, const LcdOptions& options);

// The same from the encoded bytes of a picture file.
PictureLoad ReadPictureBytes(const QByteArray& bytes, const LcdOptions& options);

// Any picture as the reader hands it out: opaque RGB32, what shows through
// transparency white (the LCD's ground), palette entries the picture lacks
// white.
QImage Opaque(QImage image);

}  // namespace vuvi::picture
