#include "commands/picture.h"

#include <algorithm>

namespace vuvi::commands {

namespace {

bool IsBlack(const PixelSource& picture, int x, int y) {
  // Tested before ColorAt, which therefore gets no coordinate past the right or bottom edge; a
  // small picture leaves the rest unset.
  if (x >= picture.Width() || y >= picture.Height()) return false;
  return picture.ColorAt(x, y) == 0;
}

}  // namespace

DisplayImage PackDisplayImage(const PixelSource& picture) {
  DisplayImage image{};
  for (std::size_t i = 0; i < image.size(); ++i) {
    const int column = static_cast<int>(i % kLcdWidth);
    const int bank = static_cast<int>(i / kLcdWidth);
    Byte byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // For i = 100, column is 16 and bank 1, so bit 3 comes from row 11.
      if (IsBlack(picture, column, 8 * bank + bit)) byte |= static_cast<Byte>(1u << bit);
    }
    image[i] = byte;
  }
  return image;
}

std::vector<UploadChunk> UploadChunks(const DisplayImage& image) {
  std::vector<UploadChunk> chunks;
  chunks.reserve(kUploadChunks);
  for (std::size_t offset = 0; offset < image.size(); offset += kMaxGraphicsBytes) {
    const std::size_t count = std::min(kMaxGraphicsBytes, image.size() - offset);
    chunks.push_back({WriteGraphics(std::span<const Byte>(image).subspan(offset, count)),
                      static_cast<int>(offset + count)});
  }
  return chunks;
}

}  // namespace vuvi::commands
