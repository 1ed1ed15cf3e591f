// Packing from pixels and bytes, which needs no picture decoding.
#include "commands/picture.h"
#include "kwelo/picture.h"
#include "library/dither_methods.h"
#include "picture/dither.h"

namespace kwelo {

namespace {

// Shows a Pixels array to PackDisplayImage as a picture of LCD size, with true as black and false
// as white. It holds only a reference, so the array must outlive it, as it does within Pack's
// single expression.
class PixelsSource final : public vuvi::commands::PixelSource {
 public:
  explicit PixelsSource(const Pixels& pixels) : pixels_(pixels) {}
  int Width() const override { return kLcdWidth; }
  int Height() const override { return kLcdHeight; }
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

Pixels Unpack(const DisplayImage& image) {
  Pixels pixels{};
  for (int y = 0; y < kLcdHeight; ++y) {
    for (int x = 0; x < kLcdWidth; ++x) {
      // A byte holds eight pixels of one column, bit 0 on top, and the bytes run left to right in
      // bands of eight rows. For x 3, y 10 this is byte kLcdWidth + 3, and the pixel is its bit 2.
      const std::uint8_t byte = image[static_cast<std::size_t>((y / 8) * kLcdWidth + x)];
      pixels[static_cast<std::size_t>(y * kLcdWidth + x)] = ((byte >> (y % 8)) & 1) != 0;
    }
  }
  return pixels;
}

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

std::string_view DitherName(Dither method) {
  // A value that is none of the methods gets FloydSteinberg's name, so a valid name is always
  // looked up.
  return vuvi::picture::DitherName(InternalDither(method).value_or(vuvi::picture::Dither::FloydSteinberg));
}

}  // namespace kwelo
