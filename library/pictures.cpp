// Packing from pixels and bytes, which needs no picture decoding.
#include "commands/picture.h"
#include "kwelo/picture.h"
#include "library/dither_methods.h"
#include "picture/dither.h"
#include "picture/dark_threshold.h"

namespace kwelo {

namespace {

// Lets the packing code read Pixels as a source of colours. It keeps a reference, so the Pixels
// must outlive it; in Pack the temporary lasts until PackDisplayImage has returned.
class PixelsSource final : public vuvi::commands::PixelSource {
 public:
  explicit PixelsSource(const Pixels& pixels) : pixels_(pixels) {}
  int Width() const override { return kLcdWidth; }
  int Height() const override { return kLcdHeight; }
  // Pixels are stored row by row: with 84 to a row, x 3 and y 2 give index 171. A set pixel is
  // black, a clear one white. The coordinates are not checked, so they must lie within Width() and
  // Height().
  std::uint32_t ColorAt(int x, int y) const override {
    return pixels_[static_cast<std::size_t>(y * kLcdWidth + x)] ? 0x000000 : 0xFFFFFF;
  }

 private:
  const Pixels& pixels_;
};

}  // namespace

DisplayImage Pack(const Pixels& pixels) {
  return vuvi::commands::PackDisplayImage(PixelsSource(pixels));
}

// Each byte holds eight pixels of one column, the lowest bit uppermost, and the bytes run along
// rows eight pixels high. For x 5 and y 19 that is byte 2 * 84 + 5 = 173, bit 3. A set bit becomes
// true, which PixelsSource shows as black.
Pixels Unpack(const DisplayImage& image) {
  Pixels pixels{};
  for (int y = 0; y < kLcdHeight; ++y) {
    for (int x = 0; x < kLcdWidth; ++x) {
      const std::uint8_t byte = image[static_cast<std::size_t>((y / 8) * kLcdWidth + x)];
      pixels[static_cast<std::size_t>(y * kLcdWidth + x)] = ((byte >> (y % 8)) & 1) != 0;
    }
  }
  return pixels;
}

// The names are known only to the picture code; this maps its method back to the public one, the
// reverse of InternalDither. A method added to one mapping has to be added to the other. An
// unknown name gives nothing.
std::optional<Dither> DitherByName(std::string_view name) {
  const auto method = vuvi::picture::DitherByName(name);
  if (!method) return std::nullopt;
  switch (*method) {
    case vuvi::picture::Dither::FloydSteinberg: return Dither::FloydSteinberg;
    case vuvi::picture::Dither::Atkinson: return Dither::Atkinson;
    case vuvi::picture::Dither::Ordered: return Dither::Ordered;
  }
  return std::nullopt;
}

// Builds the text without the picture's name, which Render puts in front. The words are the
// caller's way of naming the options, so the same advice can be phrased for different callers.
std::string NoteText(const PictureNote& note, const NoteWords& words) {
  using Kind = PictureNote::Kind;
  const auto size = [](int width, int height) { return std::to_string(width) + " x " + std::to_string(height); };
  const std::string pixels = size(note.width, note.height) + " pixels, ";
  const std::string fit_instead = " (" + words.fit + " scales it instead)";
  const int suggested = vuvi::picture::kDarkBelow;
  switch (note.kind) {
    case Kind::Scaled:
      // The margin is mentioned only when there is one: a copy of 48 x 48 is centred on white,
      // while one of 84 x 48 fills the LCD.
      return pixels + "scaled to " + size(note.scaled_width, note.scaled_height) +
             (note.scaled_width == kLcdWidth && note.scaled_height == kLcdHeight ? "" : " and centred on white");
    case Kind::Cut: return pixels + "cut to 84 x 48 from the top left" + fit_instead;
    case Kind::CutAndPadded: return pixels + "cut and padded with white to 84 x 48" + fit_instead;
    case Kind::Padded: return pixels + "padded with white to 84 x 48 from the top left";
    case Kind::StaysWhite: {
      std::string why, instead;
      // The reason depends on how black was decided: by a threshold, by a dither method or, with
      // neither, by exact black.
      if (note.threshold) {
        why = "no pixel is darker than " + words.threshold(*note.threshold);
        instead = words.a_higher_threshold + " or " + words.dither(Dither::FloydSteinberg);
      } else if (note.dither) {
        why = words.dither(*note.dither) + " leaves no pixel black";
        // The advice leaves out the method that has just failed: after Floyd-Steinberg only a
        // threshold is proposed.
        instead = *note.dither == Dither::FloydSteinberg
                      ? words.a_threshold
                      : words.dither(Dither::FloydSteinberg) + " or " + words.a_threshold;
      } else {
        why = "no pixel is exactly black";
        instead = words.threshold(suggested) + " or " + words.dither(Dither::FloydSteinberg);
      }
      return "the LCD stays all white although the picture is not: " + why + "; try " + instead;
    }
    case Kind::DarkNotBlack:
      return std::to_string(note.percent) + "% of the dark pixels are not exactly black and stay white; try " +
             words.threshold(suggested) + " or " + words.dither(Dither::FloydSteinberg);
  }
  // Reached only by a kind that is none of the enumerators; the text is then empty.
  return {};
}

// A value that is none of the methods gets the name of Floyd-Steinberg, so the empty optional is
// never read.
std::string_view DitherName(Dither method) {
  return vuvi::picture::DitherName(InternalDither(method).value_or(vuvi::picture::Dither::FloydSteinberg));
}

}  // namespace kwelo
