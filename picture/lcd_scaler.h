// Scaling a picture into its place on the LCD as its pixels arrive, in any
// order, so that no decoder has to hold a large picture whole: each target
// pixel keeps a running sum, never the source.
#pragma once

#include <cstdint>
#include <vector>

namespace vuvi::picture {

// A colour 0xAARRGGBB (alpha not premultiplied) as it shows on the LCD's
// white, as 0x00RRGGBB.
std::uint32_t OnWhite(std::uint32_t argb);

class LcdScaler {
 public:
  enum class Mode {
    // The mean of the source pixels that fall into each target pixel; a
    // target pixel no source pixel falls into (enlarging) takes the nearest.
    Average,
    // The source pixel at each target pixel's centre: exactly black stays
    // exactly black, which an average would blur into grey.
    Nearest,
  };

  // Colours are 0x00RRGGBB. Sizes of at least 1 x 1.
  LcdScaler(int source_width, int source_height, int target_width, int target_height, Mode mode);

  // Source pixels x0, x0 + dx, x0 + 2 dx, ... of row y (an interlaced
  // picture's passes hand out every other pixel or row).
  void AddRow(int y, int x0, int dx, const std::uint32_t* colours, int count);

  int TargetWidth() const { return x_.target; }
  int TargetHeight() const { return y_.target; }
  // Row by row; a target pixel no source pixel reached is white.
  std::vector<std::uint32_t> Result() const;

 private:
  // How one axis maps: shrinking for an average, every source index falls
  // into one target index; otherwise each target index takes the source
  // index at its centre (at most 84 of them, so a list is cheap).
  struct Axis {
    Axis(int source, int target, Mode mode);
    int source = 0;
    int target = 0;
    bool binned = false;
    std::vector<int> nearest;  // target index to source index, unless binned
    std::vector<int> bins;     // source index to target index, when binned
  };

  Axis x_, y_;
  std::vector<std::uint64_t> sum_;  // 3 channels per target pixel
  std::vector<std::uint32_t> count_;
};

}  // namespace vuvi::picture
