// Darker than this luminance (0-255), a pixel of a picture is meant to be
// black more often than not: the threshold the notes about a picture
// suggest, and where the dark pixels are counted from.
#pragma once

namespace vuvi::picture {

inline constexpr int kDarkBelow = 128;

}  // namespace vuvi::picture
