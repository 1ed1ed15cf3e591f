// Pictures for the LCD: 84 x 48 black-and-white pixels packed into the
// 504-byte display image and back, and (with picture support) any picture
// file brought to the LCD as vuvictl does it: cut or fitted, inverted,
// thresholded or dithered.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kwelo/config.h"
#include "kwelo/export.h"
#include "kwelo/limits.h"

namespace kwelo {

using DisplayImage = std::array<std::uint8_t, kDisplayImageSize>;
// 84 x 48, row by row from the top left; true is black.
using Pixels = std::array<bool, kLcdWidth * kLcdHeight>;

KWELO_API DisplayImage Pack(const Pixels& pixels);
KWELO_API Pixels Unpack(const DisplayImage& image);

enum class Dither { FloydSteinberg, Atkinson, Ordered };
// "floyd-steinberg", "atkinson", "ordered": the names vuvictl takes.
KWELO_API std::optional<Dither> DitherByName(std::string_view name);
KWELO_API std::string_view DitherName(Dither method);

struct PictureOptions {
  bool fit = false;               // scale into 84 x 48 keeping the aspect ratio, centred on white
  std::optional<int> threshold;   // 0..256: black where the luminance is below it
  std::optional<Dither> dither;   // or dithered; with neither, only exactly black is black
  bool invert = false;            // swap black and white in the picture (not in the padding)
};

// A picture brought to the LCD, or why it could not be.
struct Packed {
  std::optional<DisplayImage> image;  // empty on failure
  std::string error;                  // on failure: "NAME: why"
  std::vector<std::string> notes;     // "NAME: what happened to it", a line each
  explicit operator bool() const { return image.has_value(); }
};

#if KWELO_PICTURES
// Any format the command line reads, told by the content: BMP, PNG, JPEG,
// GIF, ... "-" reads standard input. Pictures above 16,777,216 pixels are
// refused from their header, before they are decoded; fitted, a PNG, BMP or
// baseline JPEG file (not standard input) may have up to 268,435,456.
KWELO_API Packed PackFile(const std::string& path, const PictureOptions& options = {});
// The same from encoded bytes in memory; name is what messages call it.
KWELO_API Packed PackEncoded(std::span<const std::uint8_t> bytes, const PictureOptions& options = {},
                             std::string_view name = "picture");
// Pixels in memory, 4 bytes each (R, G, B, A), row by row without padding;
// transparency shows the LCD's white.
KWELO_API Packed PackRgba(int width, int height, std::span<const std::uint8_t> rgba,
                          const PictureOptions& options = {}, std::string_view name = "picture");
#endif

}  // namespace kwelo
