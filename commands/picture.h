// A picture packed into the LCD's 504-byte display image, and the display
// image cut into the 32 graphics requests of a whole upload.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/requests.h"

namespace vuvi::commands {

inline constexpr int kLcdWidth = kwelo::kLcdWidth;
inline constexpr int kLcdHeight = kwelo::kLcdHeight;
inline constexpr int kLcdBanks = kwelo::kLcdBanks;
inline constexpr std::size_t kDisplayImageSize = kwelo::kDisplayImageSize;  // 504
// The graphics commands an upload of the whole display image takes.
inline constexpr int kUploadChunks = kwelo::kUploadChunks;  // 32
static_assert(kUploadChunks == static_cast<int>((kDisplayImageSize + kMaxGraphicsBytes - 1) / kMaxGraphicsBytes));

using DisplayImage = std::array<Byte, kDisplayImageSize>;

// A picture read pixel by pixel. Colours are 0x00BBGGRR; only 0 is black.
class PixelSource {
 public:
  virtual ~PixelSource() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual std::uint32_t ColorAt(int x, int y) const = 0;
};

// Byte i covers column i mod 84 of bank i div 84; bit j is row 8 * bank + j.
// A bit is set only for an exactly black pixel; pixels outside the picture
// read as not black and parts beyond 84 x 48 are ignored.
DisplayImage PackDisplayImage(const PixelSource& picture);

// One chunk of a whole upload: bytes 16k to 16k + 15 (the last: 496 to 503).
struct UploadChunk {
  Request request;
  int sent_bytes = 0;  // display-image bytes out once this chunk is
};
std::vector<UploadChunk> UploadChunks(const DisplayImage& image);

}  // namespace vuvi::commands
