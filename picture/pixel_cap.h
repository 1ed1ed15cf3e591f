// How many pixels a picture may have, in any format. One held whole while it
// is read (in the window, cut at the LCD, from standard input, or in a
// format decoded whole) has room for a 12-megapixel photo. One scaled into
// the LCD as it is decoded (with --fit: PNG and BMP files a row at a time,
// baseline JPEG files by libjpeg at 1/8 of their size) may have 16 times as
// many, room for a 200-megapixel photo: memory stays small, and the time it
// takes (about a second per 100 million pixels) bounded. Its sides are
// bounded too, since a decoder holds a row.
#pragma once

#include <cstdint>
#include <string>

#include "kwelo/limits.h"

namespace vuvi::picture {

inline constexpr std::int64_t kMaxPicturePixels = kwelo::kMaxPicturePixels;
inline constexpr std::int64_t kMaxFittedPixels = kwelo::kMaxFittedPixels;
// JPEG's own limit, near enough.
inline constexpr std::int64_t kMaxFittedSide = 65535;

struct PixelCap {
  std::int64_t pixels = kMaxPicturePixels;
  std::int64_t side = 0;  // the longest side taken, or 0 for any within `pixels`
  // What would take a picture the fitted cap takes, for the refusal to add
  // ("--fit takes ..."); empty where nothing would.
  std::string otherwise;

  bool Takes(std::int64_t width, std::int64_t height) const;
  // Why a picture it does not take is refused: "the picture is too large:
  // 5000 x 5000 pixels, of at most 16777216 (4096 x 4096)", and what else
  // would take it.
  std::string Refusal(std::int64_t width, std::int64_t height) const;
};

// For a picture scaled into the LCD as it is decoded.
PixelCap FittedCap();

// How a held picture's refusal names the fitted cap: "<how> takes one of up
// to 268435456 (16384 x 16384)".
std::string FittedCapTakes(const std::string& how);

// The held cap's refusal.
std::string TooLargeText(std::int64_t width, std::int64_t height);

}  // namespace vuvi::picture
