// The picture the upload figures send.
#pragma once

#include <cstdint>

#include "commands/picture.h"

namespace vuvi::bench {

// Thin vertical stripes: every chunk carries set and clear bits alike.
class Stripes final : public commands::PixelSource {
 public:
  int Width() const override { return commands::kLcdWidth; }
  int Height() const override { return commands::kLcdHeight; }
  std::uint32_t ColorAt(int x, int) const override { return x % 3 ? 0xFFFFFF : 0; }
};

inline commands::DisplayImage StripesImage() {
  return commands::PackDisplayImage(Stripes());
}

}  // namespace vuvi::bench
