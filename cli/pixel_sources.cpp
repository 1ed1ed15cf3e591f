#include "cli/pixel_sources.h"

namespace vuvi::cli {

namespace {
constexpr std::uint32_t kWhite = 0x00FFFFFF;
constexpr std::uint32_t kBlack = 0x00000000;
}  // namespace

std::uint32_t ImagePixels::ColorAt(int x, int y) const {
  if (!image_.valid(x, y)) return kWhite;
  const QRgb rgb = image_.pixel(x, y);
  return static_cast<std::uint32_t>(qRed(rgb)) | static_cast<std::uint32_t>(qGreen(rgb)) << 8 |
         static_cast<std::uint32_t>(qBlue(rgb)) << 16;
}

int LuminanceMilli(std::uint32_t color) {
  const int red = static_cast<int>(color & 0xFF);
  const int green = static_cast<int>((color >> 8) & 0xFF);
  const int blue = static_cast<int>((color >> 16) & 0xFF);
  return 299 * red + 587 * green + 114 * blue;
}

std::uint32_t ThresholdPixels::ColorAt(int x, int y) const {
  return LuminanceMilli(picture_.ColorAt(x, y)) < 1000 * threshold_ ? kBlack : kWhite;
}

}  // namespace vuvi::cli
