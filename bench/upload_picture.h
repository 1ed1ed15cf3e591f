// The picture the upload figures send, and a progress that shows nothing.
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

class NoProgress final : public commands::UploadProgress {
 public:
  void SetPosition(int) override {}
};

}  // namespace vuvi::bench
