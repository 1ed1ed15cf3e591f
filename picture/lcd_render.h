// A picture brought to the LCD: cut at 84 x 48 from the top left or fitted
// and centred on white, inverted if asked, reduced to black and white by the
// chosen rule, and packed into the display image.
#pragma once

#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "picture/dark_threshold.h"

#include "commands/picture.h"
#include "picture/dither.h"
#include "picture/lcd_scaler.h"

namespace vuvi::picture {

struct LcdOptions {
  bool fit = false;              // scale into 84 x 48, centred on white
  std::optional<int> threshold;  // black where the luminance is below this
  std::optional<Dither> dither;  // or dithered; else only exactly black is black
  bool invert = false;
};

// The part of a picture that lands on the LCD: its top-left corner when cut,
// all of it (an invalid size) when fitted.
QSize LcdPart(const LcdOptions& options);

// The size a picture of `size` takes when fitted: scaled into 84 x 48
// keeping its aspect ratio, at least 1 x 1.
QSize FittedSize(QSize size);

// How fitting combines pixels: blended where a threshold or a dither reads
// the greys; otherwise the nearest, so that exactly black stays black.
LcdScaler::Mode FitMode(const LcdOptions& options);

// A whole picture of any format scaled to FittedSize(picture.size()) by
// FitMode(options), opaque RGB32 with transparency shown on white.
QImage FitToLcd(const QImage& picture, const LcdOptions& options);

// What a scaler has gathered, as an RGB32 picture of its target size.
QImage ScaledImage(const LcdScaler& scaler);

// Luminance of a colour (alpha ignored) times 1000: 299 R + 587 G + 114 B
// (ITU-R BT.601 weights), kept in integers so a threshold is exact.
int LuminanceMilli(QRgb color);

// What the user should hear about a picture on its way to the LCD; the
// library words it (kwelo::PictureNote).
struct LcdNote {
  enum class Kind { Scaled, Cut, CutAndPadded, Padded, StaysWhite, DarkNotBlack };
  Kind kind = Kind::Scaled;
  QSize size;       // the picture's own
  QSize scaled;     // Scaled
  int percent = 0;  // DarkNotBlack: of the dark pixels
};

struct LcdPicture {
  commands::DisplayImage image{};
  std::vector<LcdNote> notes;
};

// picture: opaque; when cut, holding at least LcdPart(options) of it; when
// fitted, already at FittedSize(full_size) or else the whole picture.
// full_size: the whole picture's size.
LcdPicture RenderForLcd(const QImage& picture, QSize full_size, const LcdOptions& options);

}  // namespace vuvi::picture
