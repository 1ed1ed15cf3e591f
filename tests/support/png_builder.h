// PNG files written with libpng in any colour type, depth and interlacing,
// a row at a time, for the decoder's tests and the memory benchmark.
#pragma once

#include <png.h>

#include <cstddef>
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

// Makes the header of the PNG file png (size bytes, at least its header)
// claim width x height, with its check sum mended, or left wrong when not
// mend_check: a file that lies about its size.
void ClaimSize(unsigned char* png, std::size_t size, std::uint32_t width, std::uint32_t height,
               bool mend_check = true);

}  // namespace vuvi::testing
