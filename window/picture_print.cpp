#include "window/picture_print.h"

#include <QImage>
#include <cstdint>
#include <vector>

namespace vuvi::window {

PrintImage PackForPrint(const Picture& picture) {
  switch (picture.kind) {
    case PictureKind::Bitmap: break;
    case PictureKind::Icon:
      return {std::nullopt, QStringLiteral("Only a bitmap can be printed, and the picture loaded is an icon.")};
    case PictureKind::Metafile:
      return {std::nullopt, QStringLiteral("Only a bitmap can be printed, and the picture loaded is a metafile.")};
  }
  if (picture.image.isNull()) return {kwelo::DisplayImage{}, {}};
  // The default rule of the library's packing is the window's: only exactly
  // black prints black; a small picture is padded with white.
  const QImage rgba = picture.image.convertToFormat(QImage::Format_RGBA8888);
  const auto row_bytes = static_cast<std::size_t>(rgba.width()) * 4;
  std::vector<std::uint8_t> pixels;
  pixels.reserve(row_bytes * static_cast<std::size_t>(rgba.height()));
  for (int y = 0; y < rgba.height(); ++y) {
    const uchar* line = rgba.constScanLine(y);
    pixels.insert(pixels.end(), line, line + row_bytes);
  }
  const kwelo::Packed packed = kwelo::PackRgba(rgba.width(), rgba.height(), pixels);
  if (!packed) return {std::nullopt, QString::fromStdString(packed.error)};
  return {packed.image, {}};
}

}  // namespace vuvi::window
