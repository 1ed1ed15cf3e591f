/*
 * Reduces luminance to a black flag per pixel, by passing errors on to neighbours or by comparing
 * with a repeating matrix. DitherToBlack checks the size, then either calls Diffuse, where the two
 * diffusion methods differ only in their table of shares, or runs the ordered method itself.
 * DitherByName searches the names that DitherName gives, so the spellings exist once.
 */
#include "picture/dither.h"

#include <array>

namespace vuvi::picture {

namespace {

struct Share {
  int dx;
  int dy;
  double part;
};

constexpr std::array<Share, 4> kFloydSteinberg = {
    {{1, 0, 7.0 / 16}, {-1, 1, 3.0 / 16}, {0, 1, 5.0 / 16}, {1, 1, 1.0 / 16}}};
constexpr std::array<Share, 6> kAtkinson = {
    {{1, 0, 1.0 / 8}, {2, 0, 1.0 / 8}, {-1, 1, 1.0 / 8}, {0, 1, 1.0 / 8}, {1, 1, 1.0 / 8}, {0, 2, 1.0 / 8}}};

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

template <std::size_t N>
std::vector<std::uint8_t> Diffuse(std::span<const double> luminance, int width, int height,
                                  const std::array<Share, N>& shares) {
  std::vector<double> value(luminance.begin(), luminance.end());
  std::vector<std::uint8_t> black(value.size(), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * width + x;
      black[at] = value[at] < 128 ? 1 : 0;
      // A luminance of 100 turns black and passes on 100, of which Floyd-Steinberg gives 43.75 to
      // the right; 200 turns white and passes on -55.
      const double error = value[at] - (black[at] ? 0 : 255);
      for (const Share& share : shares) {
        const int nx = x + share.dx, ny = y + share.dy;
        // Without the test on nx a share would wrap into a neighbouring row. Shares that leave the
        // picture are lost; ny needs no lower bound, as no dy is negative.
        if (nx < 0 || nx >= width || ny >= height) continue;
        value[static_cast<std::size_t>(ny) * width + nx] += error * share.part;
      }
    }
  }
  return black;
}

}  // namespace

std::optional<Dither> DitherByName(std::string_view name) {
  for (Dither method : {Dither::FloydSteinberg, Dither::Atkinson, Dither::Ordered}) {
    if (DitherName(method) == name) return method;
  }
  return std::nullopt;
}

std::string_view DitherName(Dither method) {
  switch (method) {
    case Dither::FloydSteinberg: return "floyd-steinberg";
    case Dither::Atkinson: return "atkinson";
    case Dither::Ordered: return "ordered";
  }
  return {};
}

std::vector<std::uint8_t> DitherToBlack(std::span<const double> luminance, int width, int height, Dither method) {
  // The loops index by width and height alone, so a mismatched size must end here, with an empty
  // result.
  if (width <= 0 || height <= 0 || luminance.size() != static_cast<std::size_t>(width) * height) return {};
  switch (method) {
    case Dither::FloydSteinberg: return Diffuse(luminance, width, height, kFloydSteinberg);
    case Dither::Atkinson: return Diffuse(luminance, width, height, kAtkinson);
    case Dither::Ordered: break;
  }
  std::vector<std::uint8_t> black(luminance.size(), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * width + x;
      // Entry 0 sets the limit at about 7.97 and entry 15 at about 247.03, so 0 is black and 255
      // white at every position.
      black[at] = 32 * luminance[at] < (2 * kBayer[y % 4][x % 4] + 1) * 255 ? 1 : 0;
    }
  }
  return black;
}

}  // namespace vuvi::picture
