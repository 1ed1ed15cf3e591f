// The held picture as the packer reads it: pixel by pixel, colours as
// 0x00BBGGRR. Only a bitmap can be read that way.
#pragma once

#include "commands/picture.h"
#include "picture/image_pixels.h"
#include "window/picture_file.h"

namespace vuvi::window {

class PicturePixels final : public commands::PixelSource {
 public:
  // Keeps its own (shared) copy, so a picture loaded meanwhile changes nothing.
  explicit PicturePixels(const Picture& picture);

  int Width() const override { return pixels_.Width(); }
  int Height() const override { return pixels_.Height(); }
  std::uint32_t ColorAt(int x, int y) const override { return pixels_.ColorAt(x, y); }
  std::optional<std::string> PixelAccessError() const override;

 private:
  PictureKind kind_;
  picture::ImagePixels pixels_;
};

}  // namespace vuvi::window
