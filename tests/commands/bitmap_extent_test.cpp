/*
 * Checks how many bytes a BMP needs, judged from its header alone: a builder lays out synthetic
 * headers, and one table compares BitmapBytesNeeded with sums worked out by hand. Zero stands for
 * a header that yields no size, the int64 maximum for a size too large to count.
 */
#include "commands/bitmap_extent.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace vuvi::commands {
namespace {

// The first 38 bytes of a BMP file: file header, then an info header of
// info_size bytes (12 for the OS/2 core header).
std::vector<std::uint8_t> Head(std::uint32_t info_size, std::int64_t width, std::int64_t height, std::uint16_t bits,
                               std::uint32_t compression = 0, std::uint32_t image_size = 0, std::uint32_t offset = 62) {
  std::vector<std::uint8_t> head(38, 0);
  // BMP fields are little-endian, so the lowest byte goes first. A height of -48 leaves D0 FF FF
  // FF in its four bytes.
  auto put = [&](std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      head[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  head[0] = 'B';
  head[1] = 'M';
  put(10, offset, 4);
  put(14, info_size, 4);
  // The core header has 16-bit dimensions and no compression or image size, so those two arguments
  // are ignored here.
  if (info_size == 12) {
    put(18, static_cast<std::uint64_t>(width), 2);
    put(20, static_cast<std::uint64_t>(height), 2);
    put(24, bits, 2);
  } else {
    put(18, static_cast<std::uint64_t>(width), 4);
    put(22, static_cast<std::uint64_t>(height), 4);
    put(28, bits, 2);
    put(30, compression, 4);
    put(34, image_size, 4);
  }
  return head;
}

TEST(BitmapBytesNeeded, FromTheHeaders) {
  constexpr auto kImpossible = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> head;
    std::int64_t needed;
  };
  // Rows are padded to four bytes: 84 one-bit pixels fill 10.5 bytes, hence 12, and 62 + 12 * 48
  // is 638.
  const Case cases[] = {
      {"84x48 one bit", Head(40, 84, 48, 1), 62 + 12 * 48},
      {"top-down rows", Head(40, 84, -48, 1), 62 + 12 * 48},
      {"24 bit", Head(40, 84, 48, 24), 62 + 252 * 48},
      {"RLE8 uses its image size", Head(40, 84, 48, 8, 1, 1000), 62 + 1000},
      {"OS/2 core header", Head(12, 84, 48, 1, 0, 0, 32), 32 + 12 * 48},
      {"unknown compression", Head(40, 84, 48, 8, 4), 0},
      {"header too short", std::vector<std::uint8_t>(20, 0), 0},
      {"dimensions beyond any file", Head(40, 0x7FFFFFFF, 0x7FFFFFFF, 0xFFFF), kImpossible},
      {"huge but representable", Head(40, 0x7FFFFFFF, 0x7FFFFFFF, 32), kImpossible},
  };
  for (const auto& c : cases) EXPECT_EQ(BitmapBytesNeeded(c.head), c.needed) << c.name;
}

}  // namespace
}  // namespace vuvi::commands
