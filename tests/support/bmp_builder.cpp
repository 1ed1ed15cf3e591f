/*
 * Turns a set of header fields, a palette and pixel bytes into the bytes of a Windows bitmap, and
 * uses that to make two collections of awkward files. The field values are written as given, with
 * no check that they agree, so a test can declare one thing and store another. Pixels come either
 * from PackRows, which pads plain rows, or from hand-written RLE streams, and go in last, wherever
 * the requested offset lets them start.
 */
#include "tests/support/bmp_builder.h"

#include <cstdint>

namespace vuvi::testing {

namespace {

// Bounds the zero fill in BuildBmp: an offset such as 0xFFFFFF00 must not make the builder itself
// allocate nearly 4 GB.
constexpr std::size_t kLargestGap = 1 << 16;

// Appends the low `width` bytes, lowest first, and drops the rest: 0x00FF8000 at width 3 gives 00
// 80 FF. Negative heights arrive cast to unsigned, which keeps their two's complement bits.
void Le(Bytes8& bytes, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes8 Repeat(Bytes8 piece, int times) {
  Bytes8 bytes;
  for (int i = 0; i < times; ++i) bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

Bytes8 operator+(Bytes8 a, const Bytes8& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An 84 x 48 RLE bitmap with a two-entry palette: index 0 black, so that
// skipped pixels print, 1 white.
BmpFields Rle(int bits, Bytes8 stream) {
  BmpFields bmp;
  bmp.width = 84;
  bmp.height = 48;
  bmp.bits = static_cast<std::uint16_t>(bits);
  // Compression 1 is RLE8 and 2 is RLE4, so the value has to match the bit depth.
  bmp.compression = bits == 8 ? 1 : 2;
  bmp.palette = {0x000000, 0xFFFFFF};
  bmp.colours_used = 2;
  bmp.pixels = std::move(stream);
  return bmp;
}

}  // namespace

Bytes8 BuildBmp(const BmpFields& bmp) {
  const bool core = bmp.header_size == 12;
  // Size 64 is the OS/2 header, which has no colour masks at that place although it is longer than
  // 52 bytes.
  const bool masks_inside = bmp.header_size >= 52 && bmp.header_size != 64;
  Bytes8 header;
  Le(header, bmp.header_size, 4);
  if (core) {
    Le(header, static_cast<std::uint32_t>(bmp.width), 2);
    Le(header, static_cast<std::uint32_t>(bmp.height), 2);
    Le(header, bmp.planes, 2);
    Le(header, bmp.bits, 2);
  } else {
    Le(header, static_cast<std::uint32_t>(bmp.width), 4);
    Le(header, static_cast<std::uint32_t>(bmp.height), 4);
    Le(header, bmp.planes, 2);
    Le(header, bmp.bits, 2);
    Le(header, bmp.compression, 4);
    Le(header, bmp.image_size.value_or(static_cast<std::uint32_t>(bmp.pixels.size())), 4);
    Le(header, 2835, 4);
    Le(header, 2835, 4);
    Le(header, bmp.colours_used, 4);
    Le(header, 0, 4);
    if (masks_inside) {
      // Four slots are always filled, with zero for a mask not given; the resize below drops what
      // the header has no room for.
      for (std::size_t i = 0; i < 4; ++i) Le(header, i < bmp.masks.size() ? bmp.masks[i] : 0, 4);
    }
    // Pads a long header with zeros and cuts a short one: at size 52 the 40 fixed bytes and four
    // masks make 56, so the fourth mask goes.
    header.resize(bmp.header_size, 0);
  }
  Bytes8 after_header;
  if (!core && !masks_inside) {
    for (std::uint32_t mask : bmp.masks) Le(after_header, mask, 4);
  }
  for (std::uint32_t colour : bmp.palette) {
    Le(after_header, colour, 3);  // blue, green, red
    if (!core) after_header.push_back(0);
  }
  // 14 is the file header. With a 40-byte header and two palette entries the pixels start at 14 +
  // 40 + 8 = 62.
  const auto natural_offset = static_cast<std::uint32_t>(14 + header.size() + after_header.size());
  const std::uint32_t offset = bmp.pixel_offset.value_or(natural_offset);

  Bytes8 file{'B', 'M'};
  Le(file, static_cast<std::uint32_t>(natural_offset + bmp.pixels.size()), 4);
  Le(file, 0, 4);
  Le(file, offset, 4);
  file = file + header + after_header;
  // An offset inside what is written overlaps it; one a little beyond leaves
  // a gap of zeros; one far beyond is a lie, and the pixels follow at once.
  if (offset > file.size() && offset - file.size() <= kLargestGap) file.resize(offset, 0);
  // After the gap above was filled the sizes are equal and nothing is cut. With 62 bytes written,
  // an offset of 54 removes both palette entries.
  if (offset < file.size()) file.resize(offset);
  return file + bmp.pixels;
}

Bytes8 PackRows(const std::vector<std::vector<std::uint32_t>>& rows, int bits, bool top_down) {
  Bytes8 bytes;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[top_down ? r : rows.size() - 1 - r];
    // Rounds each row up to whole 32-bit words: 84 pixels at 1 bit give (84 + 31) / 32 * 4 = 12
    // bytes, of which 10.5 are used.
    Bytes8 packed((row.size() * static_cast<std::size_t>(bits) + 31) / 32 * 4, 0);
    for (std::size_t x = 0; x < row.size(); ++x) {
      const std::uint32_t v = row[x];
      switch (bits) {
        // The leftmost pixel takes the highest bit of its byte, and at 4 bits the high half.
        case 1: packed[x / 8] |= static_cast<std::uint8_t>((v & 1) << (7 - x % 8)); break;
        case 4: packed[x / 2] |= static_cast<std::uint8_t>((v & 0xF) << (x % 2 ? 0 : 4)); break;
        default:
          for (int i = 0; i < bits / 8; ++i) packed[x * (bits / 8) + i] = static_cast<std::uint8_t>(v >> (8 * i));
      }
    }
    bytes = bytes + packed;
  }
  return bytes;
}

std::vector<NamedBytes> UndefinedPixelBitmaps() {
  std::vector<NamedBytes> files;
  {
    // 27 bytes: file header, a core header for 84 x 48 at 24 bits, one byte.
    BmpFields bmp;
    bmp.header_size = 12;
    bmp.width = 84;
    bmp.height = 48;
    bmp.pixels = {0};
    files.push_back({"core-header-without-pixels.bmp", BuildBmp(bmp)});
  }
  for (int bits : {8, 4}) {
    const std::string rle = "rle" + std::to_string(bits) + "-";
    // An RLE4 run byte holds two pixels, so both halves must be index 1.
    const std::uint8_t white = bits == 8 ? 0x01 : 0x11;
    files.push_back({rle + "only-end-of-bitmap.bmp", BuildBmp(Rle(bits, {0, 1}))});
    // The pair 0, 2 moves 10 right and 3 up, so only 8 of the 4032 pixels are ever written.
    files.push_back({rle + "delta-skips.bmp", BuildBmp(Rle(bits, {4, white, 0, 2, 10, 3, 4, white, 0, 1}))});
    files.push_back({rle + "end-of-line-skips.bmp", BuildBmp(Rle(bits, Repeat({3, white, 0, 0}, 48) + Bytes8{0, 1}))});
    // The pair 0, 20 announces 20 literal pixels, but the three bytes left hold 3 of them at 8
    // bits and 6 at 4 bits.
    files.push_back({rle + "run-cut-short.bmp", BuildBmp(Rle(bits, {5, white, 0, 20, white, white, white}))});
    // Two full rows, then the data stops without the closing 0, 1, leaving 46 rows unset.
    files.push_back({rle + "no-end-mark.bmp", BuildBmp(Rle(bits, {84, white, 0, 0, 84, white}))});
  }
  {
    // 1 bit, no colour count (so two entries), one entry written, and the
    // pixel data starting where the second entry would be.
    BmpFields bmp;
    bmp.width = 84;
    bmp.height = 48;
    bmp.bits = 1;
    bmp.palette = {0x000000};
    bmp.pixels = PackRows(std::vector(48, std::vector<std::uint32_t>(84, 1)), 1);
    // Read as the second palette entry, the first pixel bytes 7F FF FF FF give a colour with blue
    // 0x7F, not plain white.
    bmp.pixels[0] = 0x7F;  // bottom-left pixel index 0
    files.push_back({"one-bit-table-overlaps-pixels.bmp", BuildBmp(bmp)});
  }
  {
    BmpFields bmp;
    bmp.width = 84;
    bmp.height = 48;
    bmp.bits = 16;
    bmp.compression = 3;
    // Compression 3 takes the channels from these masks; with all three zero, no bit of 0x1234
    // belongs to a channel.
    bmp.masks = {0, 0, 0};
    bmp.pixels = PackRows(std::vector(48, std::vector<std::uint32_t>(84, 0x1234)), 16);
    files.push_back({"sixteen-bit-zero-masks.bmp", BuildBmp(bmp)});
  }
  return files;
}

std::vector<NamedBytes> ResourceHungryBitmaps() {
  std::vector<NamedBytes> files;
  const auto huge = [&files](const std::string& name, std::int32_t width, std::int32_t height, std::uint16_t bits,
                             std::uint32_t compression, Bytes8 pixels) {
    BmpFields bmp;
    bmp.width = width;
    bmp.height = height;
    bmp.bits = bits;
    bmp.compression = compression;
    if (bits <= 8) bmp.palette = {0xFFFFFF, 0x000000};
    bmp.pixels = std::move(pixels);
    files.push_back({name, BuildBmp(bmp)});
  };
  huge("declared-2g-by-2g.bmp", 0x7FFFFFFF, 0x7FFFFFFF, 24, 0, {0, 0, 0, 0});
  // The smallest 32-bit integer has no positive counterpart, so a reader that simply negates a
  // top-down height overflows.
  huge("declared-top-down-int-min.bmp", 100, INT32_MIN, 24, 0, {0, 0, 0, 0});
  huge("rle8-5750-square.bmp", 5750, 5750, 8, 1, {0, 1});
  huge("rle8-4096-square-end-only.bmp", 4096, 4096, 8, 1, {0, 1});
  huge("rle4-one-wide-row.bmp", 1 << 24, 1, 4, 2, {255, 0x11, 0, 1});
  // As many pixels as the 4096 square, but rows padded to 4 bytes would need 64 MiB instead of 16.
  huge("rle8-one-pixel-wide-column.bmp", 1, 1 << 24, 8, 1, {0, 1});
  // Every row of the largest square filled by runs, then deltas racing up.
  Bytes8 full;
  // Sixteen runs of 255 and one of 16 make exactly 4096 pixels, from only 36 bytes a row.
  for (int row = 0; row < 4096; ++row) full = full + Repeat({255, 1}, 16) + Bytes8{16, 1, 0, 0};
  huge("rle8-4096-square-filled.bmp", 4096, 4096, 8, 1, full + Bytes8{0, 1});
  // Each delta moves 255 right and 255 up, so the seventeenth, at 4335, leaves the picture.
  huge("rle8-4096-square-deltas.bmp", 4096, 4096, 8, 1, Repeat({0, 2, 255, 255}, 20) + Bytes8{0, 1});
  huge("uncompressed-4096-square-cut-short.bmp", 4096, 4096, 32, 0, Bytes8(4096, 0));
  {
    BmpFields bmp;  // a colour count far beyond the table, the table beyond the file
    bmp.width = 8;
    bmp.height = 8;
    bmp.bits = 8;
    bmp.colours_used = 0xFFFFFFFF;
    bmp.pixel_offset = 0xFFFFFF00;
    bmp.pixels = Bytes8(64, 1);
    files.push_back({"colour-count-beyond-everything.bmp", BuildBmp(bmp)});
    // The second file keeps the impossible count but puts the pixels right after a single entry.
    bmp.pixel_offset.reset();
    bmp.palette = {0x000000};
    files.push_back({"colour-count-beyond-its-table.bmp", BuildBmp(bmp)});
  }
  return files;
}

}  // namespace vuvi::testing
