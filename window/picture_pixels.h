// The held picture as the packer reads it: pixel by pixel, colours as
// 0x00BBGGRR. Only a bitmap can be read that way.
#pragma once

#include "commands/picture.h"
#include "window/picture_file.h"

namespace vuvi::window {

class PicturePixels final : public commands::PixelSource {
 public:
  // Keeps its own (shared) copy, so a picture loaded meanwhile changes nothing.
  explicit PicturePixels(Picture picture);

  int Width() const override;
  int Height() const override;
  std::uint32_t ColorAt(int x, int y) const override;
  std::optional<std::string> PixelAccessError() const override;

 private:
  Picture picture_;
};

}  // namespace vuvi::window
