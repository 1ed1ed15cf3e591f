/*
 * Brings a picture to the display bytes in a fixed order: it is cut or fitted, turned into RGB32,
 * inverted, judged black or white pixel by pixel, placed on a white screen and packed. The notes
 * come last because they compare the packed result with the colours that led to it. The fitted
 * path runs through the scaler, by way of FitToLcd() and ScaledImage(), unless the picture already
 * arrives at its fitted size.
 */
#include "picture/lcd_render.h"

#include <algorithm>
#include <array>

#include "picture/image_pixels.h"

namespace vuvi::picture {

namespace {

using commands::kLcdHeight;
using commands::kLcdWidth;

constexpr QRgb kWhite = 0xFFFFFF;
const QSize kLcd(kLcdWidth, kLcdHeight);

// Shows the finished black-and-white screen to the packer as a pixel source. It borrows the array,
// which must outlive it.
class BlackPixels final : public commands::PixelSource {
 public:
  explicit BlackPixels(const std::array<bool, kLcdWidth * kLcdHeight>& black) : black_(black) {}
  int Width() const override { return kLcdWidth; }
  int Height() const override { return kLcdHeight; }
  std::uint32_t ColorAt(int x, int y) const override { return black_[y * kLcdWidth + x] ? 0 : 0xFFFFFF; }

 private:
  const std::array<bool, kLcdWidth * kLcdHeight>& black_;
};

std::optional<LcdNote> SizeNote(QSize size, QSize scaled, bool fit) {
  if (size == kLcd) return std::nullopt;
  LcdNote note;
  note.size = size;
  if (fit) {
    note.kind = LcdNote::Kind::Scaled;
    note.scaled = scaled;
    return note;
  }
  const bool cut = size.width() > kLcdWidth || size.height() > kLcdHeight;
  const bool padded = size.width() < kLcdWidth || size.height() < kLcdHeight;
  // The size differs from the LCD's here, so at least one of the two holds. A picture of 100 x 20
  // is both: too wide, and too low.
  note.kind = cut && padded ? LcdNote::Kind::CutAndPadded : cut ? LcdNote::Kind::Cut : LcdNote::Kind::Padded;
  return note;
}

// Without a threshold or a dither only exactly black is black: a picture
// drawn in near-blacks (a scanned or compressed drawing) comes out speckled.
std::optional<LcdNote> GreyDarkNote(const std::vector<QRgb>& colours) {
  std::size_t dark = 0, grey = 0;
  for (QRgb colour : colours) {
    if (LuminanceMilli(colour) >= 1000 * kDarkBelow) continue;
    ++dark;
    grey += colour != 0;
  }
  // More than half of the dark pixels must be other than black: 5 of 10 give no note, 6 of 10 give
  // one of 60 percent. With no dark pixels this returns too, which keeps the division below from
  // dividing by zero.
  if (2 * grey <= dark) return std::nullopt;
  LcdNote note;
  note.kind = LcdNote::Kind::DarkNotBlack;
  note.percent = static_cast<int>(grey * 100 / dark);
  return note;
}

}  // namespace

// The weights add up to 1000, so the result runs from 0 for black to 255000 for white.
int LuminanceMilli(QRgb color) {
  return 299 * qRed(color) + 587 * qGreen(color) + 114 * qBlue(color);
}

LcdPicture RenderForLcd(const QImage& picture, QSize full_size, const LcdOptions& options) {
  QImage framed;
  QPoint at(0, 0);
  if (options.fit) {
    const QSize scaled = FittedSize(full_size);
    framed = picture.size() == scaled ? picture : FitToLcd(picture, options);
    // A picture of 200 x 100 is fitted to 84 x 42 and starts at row 3. The offset comes from
    // full_size but FitToLcd() goes by the picture's own size, so the two must agree for the
    // pixels to land inside the screen.
    at = QPoint((kLcdWidth - scaled.width()) / 2, (kLcdHeight - scaled.height()) / 2);
  } else {
    // QImage::copy() fills what lies outside the picture with 0, which would count as black, so
    // the rectangle is bounded by the picture.
    framed = picture.copy(QRect(QPoint(0, 0), kLcd.boundedTo(picture.size())));
  }
  framed = framed.convertToFormat(QImage::Format_RGB32);
  // The picture only: what pads it stays the LCD's white.
  if (options.invert) framed.invertPixels(QImage::InvertRgb);

  const int width = framed.width(), height = framed.height();
  std::vector<QRgb> colours;
  colours.reserve(static_cast<std::size_t>(width) * height);
  bool all_white = true;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The mask takes off the alpha that pixel() reports, so that black compares equal to 0 and
      // white to kWhite.
      colours.push_back(framed.pixel(x, y) & kWhite);
      all_white = all_white && colours.back() == kWhite;
    }
  }
  std::vector<std::uint8_t> black(colours.size(), 0);
  // A dither takes precedence if a threshold is set as well.
  if (options.dither) {
    std::vector<double> luminance;
    luminance.reserve(colours.size());
    for (QRgb colour : colours) luminance.push_back(LuminanceMilli(colour) / 1000.0);
    black = DitherToBlack(luminance, width, height, *options.dither);
  } else {
    for (std::size_t i = 0; i < colours.size(); ++i) {
      // With a threshold of 128, a grey of 127 gives 127000 and turns black, while 128 gives
      // 128000 and stays white.
      black[i] = options.threshold ? LuminanceMilli(colours[i]) < 1000 * *options.threshold : colours[i] == 0;
    }
  }

  // Starts out all white; the loop writes the picture's own area and leaves the padding alone.
  std::array<bool, kLcdWidth * kLcdHeight> lcd{};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) lcd[(at.y() + y) * kLcdWidth + at.x() + x] = black[y * width + x] != 0;
  }
  LcdPicture result;
  result.image = commands::PackDisplayImage(BlackPixels(lcd));
  if (auto note = SizeNote(full_size, framed.size(), options.fit)) result.notes.push_back(*note);
  const bool lcd_white = std::all_of(result.image.begin(), result.image.end(), [](auto byte) { return byte == 0; });
  // A picture that was white to begin with, after any inversion, gets no such note.
  if (lcd_white && !all_white) {
    result.notes.push_back(LcdNote{LcdNote::Kind::StaysWhite, full_size, {}, 0});
  } else if (!options.threshold && !options.dither) {
    if (auto note = GreyDarkNote(colours)) result.notes.push_back(*note);
  }
  return result;
}

QSize LcdPart(const LcdOptions& options) {
  return options.fit ? QSize() : kLcd;
}

QSize FittedSize(QSize size) {
  // The scaled height of a 1000 x 5 picture comes to 0, which is raised to 1.
  return size.scaled(kLcd, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

LcdScaler::Mode FitMode(const LcdOptions& options) {
  // Blending would turn black edges grey, which only a threshold or a
  // dither can use.
  return options.threshold || options.dither ? LcdScaler::Mode::Average : LcdScaler::Mode::Nearest;
}

QImage FitToLcd(const QImage& picture, const LcdOptions& options) {
  const QSize target = FittedSize(picture.size());
  LcdScaler scaler(picture.width(), picture.height(), target.width(), target.height(), FitMode(options));
  QImage source = picture;  // shared until a palette needs completing
  CompleteColorTable(source);
  // These two formats hold each pixel as a plain QRgb, so their lines can be read directly. For
  // others `line` must not be used, and the slower pixel() converts each pixel.
  const bool direct = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32;
  std::vector<std::uint32_t> row(static_cast<std::size_t>(source.width()));
  for (int y = 0; y < source.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < source.width(); ++x)
      row[static_cast<std::size_t>(x)] = OnWhite(direct ? line[x] : source.pixel(x, y));
    scaler.AddRow(y, 0, 1, row.data(), source.width());
  }
  return ScaledImage(scaler);
}

// Result() leaves the top byte 0, while Format_RGB32 expects 0xFF there, so it is added to each
// pixel.
QImage ScaledImage(const LcdScaler& scaler) {
  QImage image(scaler.TargetWidth(), scaler.TargetHeight(), QImage::Format_RGB32);
  const std::vector<std::uint32_t> pixels = scaler.Result();
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      line[x] = 0xFF000000u | pixels[static_cast<std::size_t>(y) * image.width() + x];
  }
  return image;
}

}  // namespace vuvi::picture
