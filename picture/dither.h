// Luminance to black and white for a one-bit LCD: error diffusion after
// Floyd and Steinberg or after Atkinson, or a 4 x 4 Bayer matrix. Without Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vuvi::picture {

enum class Dither { FloydSteinberg, Atkinson, Ordered };

// "floyd-steinberg", "atkinson", "ordered".
std::optional<Dither> DitherByName(std::string_view name);
std::string_view DitherName(Dither method);

// luminance: width x height values from 0 (black) to 255 (white), row by
// row. Returns 1 for each pixel that is to be black, 0 for white.
//
// Error diffusion runs left to right, top to bottom: a pixel is black when
// its luminance plus the error it received is below 128, and its own error
// (that sum less 0 or 255) goes to the neighbours not yet visited: 7/16
// right, 3/16, 5/16 and 1/16 to the three below (Floyd-Steinberg), or 1/8
// to each of right, two right, the three below and two below, so a quarter
// of it is dropped (Atkinson). Ordered: black when the luminance is below
// (2 M + 1) * 255 / 32 for the pixel's entry M (0 to 15) of the Bayer matrix.
std::vector<std::uint8_t> DitherToBlack(std::span<const double> luminance, int width, int height, Dither method);

}  // namespace vuvi::picture
