/*
 * Gives the packer a picture's pixels from a copy of its own, and refuses by kind: an icon or
 * metafile yields an error text, a bitmap none.
 */
#include "window/picture_pixels.h"

namespace vuvi::window {

PicturePixels::PicturePixels(const Picture& picture) : kind_(picture.kind), pixels_(picture.image) {}

std::optional<std::string> PicturePixels::PixelAccessError() const {
  switch (kind_) {
    case PictureKind::Bitmap: return std::nullopt;
    case PictureKind::Icon: return "Only a bitmap can be printed, and the picture loaded is an icon.";
    case PictureKind::Metafile: return "Only a bitmap can be printed, and the picture loaded is a metafile.";
  }
  return std::nullopt;
}

}  // namespace vuvi::window
