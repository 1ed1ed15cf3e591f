/*
 * Checks a picture's dimensions against a cap and words the refusal, pointing to the fitted cap
 * only where that would help.
 */
#include "picture/pixel_cap.h"

namespace vuvi::picture {

namespace {

std::string Pixels(std::int64_t pixels) {
  // Rounded down: 20 pixels would read as 4 x 4.
  std::int64_t square = 1;
  while ((square + 1) * (square + 1) <= pixels) ++square;
  return std::to_string(pixels) + " (" + std::to_string(square) + " x " + std::to_string(square) + ")";
}

}  // namespace

bool PixelCap::Takes(std::int64_t width, std::int64_t height) const {
  // Both bounds are inclusive; 70000 x 10 has few pixels, yet a side of 65535 refuses it.
  return width * height <= pixels && (side == 0 || (width <= side && height <= side));
}

std::string PixelCap::Refusal(std::int64_t width, std::int64_t height) const {
  std::string text =
      "the picture is too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels, of at most ";
  // Blames the side whenever the count fits, so call this only after Takes() returned false.
  text += width * height > pixels ? Pixels(pixels) : std::to_string(side) + " on a side";
  // 5000 x 5000 gets the hint, 20000 x 20000 does not.
  if (!otherwise.empty() && FittedCap().Takes(width, height)) text += "; " + otherwise;
  return text;
}

PixelCap FittedCap() {
  return {kMaxFittedPixels, kMaxFittedSide, {}};
}

std::string FittedCapTakes(const std::string& how) {
  return how + " takes one of up to " + Pixels(kMaxFittedPixels);
}

std::string TooLargeText(std::int64_t width, std::int64_t height) {
  // The default cap has no `otherwise`, so no hint follows.
  return PixelCap{}.Refusal(width, height);
}

}  // namespace vuvi::picture
