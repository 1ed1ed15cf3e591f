// A QImage as the packer reads it, for the window: colours as 0x00BBGGRR
// (only 0 is black), alpha ignored, pixels outside white. vuvictl shares the
// rule for missing palette entries.
#pragma once

#include <QImage>

#include "commands/picture.h"

namespace vuvi::picture {

// A bitmap may declare fewer palette entries than its pixels index (a 1-bit
// file with one colour that still uses index 1). What Windows shows for such
// a pixel is not something to rely on, so a missing entry becomes white:
// nothing prints black that the file does not say is black. Filled up, the
// picture also shows as it prints, and QImage::pixel() stops warning.
void CompleteColorTable(QImage& image);

class ImagePixels final : public commands::PixelSource {
 public:
  // Keeps its own (shared) copy, with the colour table completed.
  explicit ImagePixels(QImage image);
  int Width() const override { return image_.width(); }
  int Height() const override { return image_.height(); }
  std::uint32_t ColorAt(int x, int y) const override;

 private:
  QImage image_;
};

}  // namespace vuvi::picture
