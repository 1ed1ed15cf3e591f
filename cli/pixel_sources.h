// A picture seen through a luminance threshold, for `pack --threshold`.
#pragma once

#include "commands/picture.h"

namespace vuvi::cli {

// Luminance of a 0x00BBGGRR colour times 1000: 299 R + 587 G + 114 B
// (ITU-R BT.601 weights), kept in integers so the threshold is exact.
int LuminanceMilli(std::uint32_t color);

// Shows a picture as pure black (luminance below threshold) and pure white
// (everything else), so the exact-black packing applies unchanged.
class ThresholdPixels final : public commands::PixelSource {
 public:
  ThresholdPixels(const commands::PixelSource& picture, int threshold) : picture_(picture), threshold_(threshold) {}
  int Width() const override { return picture_.Width(); }
  int Height() const override { return picture_.Height(); }
  std::uint32_t ColorAt(int x, int y) const override;

 private:
  const commands::PixelSource& picture_;
  int threshold_;
};

}  // namespace vuvi::cli
