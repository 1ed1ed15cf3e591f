#include "window/picture_pixels.h"

namespace vuvi::window {

namespace {
constexpr std::uint32_t kWhite = 0x00FFFFFF;
}

PicturePixels::PicturePixels(Picture picture) : picture_(std::move(picture)) {}

int PicturePixels::Width() const { return picture_.image.width(); }

int PicturePixels::Height() const { return picture_.image.height(); }

std::uint32_t PicturePixels::ColorAt(int x, int y) const {
  if (!picture_.image.valid(x, y)) return kWhite;
  // Alpha is ignored: a bitmap's pixel is its colour, as on the screen.
  const QRgb rgb = picture_.image.pixel(x, y);
  return static_cast<std::uint32_t>(qRed(rgb)) | static_cast<std::uint32_t>(qGreen(rgb)) << 8 |
         static_cast<std::uint32_t>(qBlue(rgb)) << 16;
}

std::optional<std::string> PicturePixels::PixelAccessError() const {
  switch (picture_.kind) {
    case PictureKind::Bitmap: return std::nullopt;
    case PictureKind::Icon: return "Only a bitmap can be printed, and the picture loaded is an icon.";
    case PictureKind::Metafile: return "Only a bitmap can be printed, and the picture loaded is a metafile.";
  }
  return std::nullopt;
}

}  // namespace vuvi::window
