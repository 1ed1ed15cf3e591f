/*
 * Works out where a BMP's pixel data must end, from its leading bytes alone: data offset plus data
 * length. Uncompressed layouts derive the length from the dimensions, run-length ones take it from
 * the header; whatever cannot be judged gives 0.
 */
#include "commands/bitmap_extent.h"

#include <limits>

namespace vuvi::commands {

namespace {

// Little-endian, built from the highest byte down. Nothing checks bounds here, so callers test
// head.size() first.
std::uint32_t Le(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

}  // namespace

std::int64_t BitmapBytesNeeded(std::span<const std::uint8_t> head) {
  constexpr std::int64_t kImpossible = std::numeric_limits<std::int64_t>::max();
  if (head.size() < 30) return 0;
  const std::int64_t offset = Le(head, 10, 4);
  const std::uint32_t info_size = Le(head, 14, 4);
  std::int64_t width = 0, height = 0, bits = 0, compression = 0, image_size = 0;
  if (info_size == 12) {  // OS/2 core header
    width = Le(head, 18, 2);
    height = Le(head, 20, 2);
    bits = Le(head, 24, 2);
  } else if (info_size >= 40 && head.size() >= 38) {
    // Read as signed, because a negative height marks rows stored top down; the 64-bit variables
    // let even -2^31 be negated below.
    width = static_cast<std::int32_t>(Le(head, 18, 4));
    height = static_cast<std::int32_t>(Le(head, 22, 4));
    bits = Le(head, 28, 2);
    compression = Le(head, 30, 4);
    image_size = Le(head, 34, 4);
  } else {
    return 0;
  }
  if (width < 0) width = -width;
  if (height < 0) height = -height;
  constexpr std::int64_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
  if (compression == kRgb || compression == kBitFields || compression == kAlphaBitFields) {
    // Sizes no file can have still must not overflow: they need "more than
    // there can be", so the file is refused as cut short.
    if (bits > 64) return kImpossible;
    // Rows are padded to four bytes: 84 pixels at 1 bit give 115 / 32 * 4 = 12.
    const std::int64_t stride = (width * bits + 31) / 32 * 4;
    if (height > 0 && stride > (kImpossible - offset) / height) return kImpossible;
    return offset + stride * height;
  }
  if (compression == kRle8 || compression == kRle4) return offset + image_size;
  return 0;
}

}  // namespace vuvi::commands
