/*
 * Makes a pixel black or white by comparing its weighted luminance with the threshold, both in
 * thousandths.
 */
#include "cli/pixel_sources.h"

namespace vuvi::cli {

namespace {
constexpr std::uint32_t kWhite = 0x00FFFFFF;
constexpr std::uint32_t kBlack = 0x00000000;
}  // namespace

int LuminanceMilli(std::uint32_t color) {
  const int red = static_cast<int>(color & 0xFF);
  const int green = static_cast<int>((color >> 8) & 0xFF);
  const int blue = static_cast<int>((color >> 16) & 0xFF);
  return 299 * red + 587 * green + 114 * blue;
}

// With threshold 128 the limit is 128000: grey 127 gives 127000 and turns black, grey 128 stays
// white.
std::uint32_t ThresholdPixels::ColorAt(int x, int y) const {
  return LuminanceMilli(picture_.ColorAt(x, y)) < 1000 * threshold_ ? kBlack : kWhite;
}

}  // namespace vuvi::cli
