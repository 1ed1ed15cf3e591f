// Windows bitmap files built field by field, well-formed or deliberately
// not, for the decoder's tests, the uninitialised-memory check and the
// memory benchmark. Without Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vuvi::testing {

using Bytes8 = std::vector<std::uint8_t>;

struct BmpFields {
  std::uint32_t header_size = 40;  // 12 (core), 40, 52, 56, 64, 108 or 124
  std::int32_t width = 4;
  std::int32_t height = 4;  // negative for top-down rows
  std::uint16_t planes = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::optional<std::uint32_t> image_size;  // default: the size of `pixels`
  std::uint32_t colours_used = 0;
  std::vector<std::uint32_t> palette;         // 0x00RRGGBB, as many as written
  std::vector<std::uint32_t> masks;           // R, G, B (, A): inside a 52+ byte header, else after it
  std::optional<std::uint32_t> pixel_offset;  // default: right after the colour table; see BuildBmp
  Bytes8 pixels;                              // as stored: padded rows, or an RLE stream
};

// A pixel offset inside what comes before it cuts that short; one up to
// 64 KB beyond leaves a gap of zeros; one further out is left a lie.
Bytes8 BuildBmp(const BmpFields& bmp);

// Rows given top row first, one value per pixel: a colour index up to 8
// bits, the raw 16-bit value, or 0x00RRGGBB for 24 and 32 bits. Packed and
// padded to 4 bytes as a file stores them, bottom row first unless top_down.
Bytes8 PackRows(const std::vector<std::vector<std::uint32_t>>& rows, int bits, bool top_down = false);

struct NamedBytes {
  std::string name;
  Bytes8 bytes;
};

// Bitmaps that cannot define all their pixels by the obvious reading: no
// pixel data, RLE streams that skip pixels, stop in a run or never end, a
// colour table overlapping the pixels, zero colour masks.
std::vector<NamedBytes> UndefinedPixelBitmaps();

// Bitmaps built to make a reader allocate or work a lot: huge declared
// sizes, RLE streams that expand to the largest picture allowed, colour
// tables that claim more than there is.
std::vector<NamedBytes> ResourceHungryBitmaps();

}  // namespace vuvi::testing
