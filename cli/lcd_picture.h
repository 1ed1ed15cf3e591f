// A picture brought to the LCD for `image` and `pack`: cut at 84 x 48 from
// the top left or fitted and centred on white, inverted if asked, reduced to
// black and white by the chosen rule, and packed into the display image.
#pragma once

#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "cli/picture_options.h"
#include "commands/picture.h"

namespace vuvi::cli {

// Luminance of a colour (alpha ignored) times 1000: 299 R + 587 G + 114 B
// (ITU-R BT.601 weights), kept in integers so a threshold is exact.
int LuminanceMilli(QRgb color);

struct LcdPicture {
  commands::DisplayImage image{};
  std::vector<std::string> notes;  // what the user should hear about, a line each
};

// picture: opaque, holding at least the part that lands on the LCD (all of
// it with --fit); full_size: the whole picture's size.
LcdPicture RenderForLcd(const QImage& picture, QSize full_size, const PictureOptions& options);

struct PreparedPicture {
  std::optional<commands::DisplayImage> image;  // empty on failure
  std::string error;                            // "FILE: why", on failure
  std::vector<std::string> notes;               // "FILE: what happened to it"
};

// Everything `image` and `pack` do with a picture file before any port.
PreparedPicture PreparePicture(const std::string& path, const PictureOptions& options);

}  // namespace vuvi::cli
