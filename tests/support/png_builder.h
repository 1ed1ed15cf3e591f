// PNG files written with libpng in any colour type, depth and interlacing,
// a row at a time, for the decoder's tests and the memory benchmark.
#pragma once

#include <png.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace vuvi::testing {

struct PngSpec {
  int width = 4;
  int height = 3;
  int color_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  bool interlaced = false;
};

// colour(x, y) gives 0xAARRGGBB; written in the spec's colour type and depth
// (grey takes the red level, a palette the colours in order of first use,
// 16 bits the level in both bytes). Empty when libpng refuses the spec.
std::vector<std::uint8_t> WritePng(const PngSpec& spec, const std::function<std::uint32_t(int x, int y)>& colour);

}  // namespace vuvi::testing
