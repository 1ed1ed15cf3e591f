/*
 * Builds icon and cursor files in memory, plus a set of named variants whose parts disagree or are
 * cut off. A picture begins as BmpFields, IconBitmapBytes turns it into an icon's bitmap, and
 * BuildIcon puts a directory in front of one or more such bitmaps. HostileIcons patches or cuts
 * either a finished bitmap before it is wrapped or the whole file afterwards, so the remaining
 * bytes stay as in a well-formed icon.
 */
#include "tests/picture/icon_builder.h"

#include <string>

namespace vuvi::testing {

namespace {

// Size of a BMP's file header, which an icon's bitmap goes without; IconBitmapBytes cuts it off.
constexpr std::size_t kFileHeader = 14;

void Le(Bytes8& bytes, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Overwrites in place and never grows the vector, so `at` + `width` must lie within it. The
// offsets passed below count from the start of the bitmap's own 40-byte header, not of the icon
// file.
void PutLe(Bytes8& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::vector<std::uint32_t>> Rows(int width, int height, std::uint32_t value) {
  return std::vector(static_cast<std::size_t>(height),
                     std::vector<std::uint32_t>(static_cast<std::size_t>(width), value));
}

// A 16 x 16 picture of the given depth, a pattern over its colour table or
// its colour range, the top-left quarter masked.
BmpFields Pattern(std::uint16_t bits) {
  BmpFields bmp;
  bmp.width = 16;
  bmp.height = 16;
  bmp.bits = bits;
  std::vector<std::vector<std::uint32_t>> rows = Rows(16, 16, 0);
  const std::uint32_t levels = bits <= 8 ? 1u << bits : 0;
  // Greys spread evenly from black to white: the step is 255 for 1 bit, 17 for 4 bits and 1 for 8.
  // Deeper pictures have 0 levels, so the loop and its division do not run.
  for (std::uint32_t i = 0; i < levels; ++i) bmp.palette.push_back(i * 0x010101 * (255 / (levels - 1)));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Different for each pixel, 0 to 255. At 16 bits, 255 * 0x41 = 0x40BF still fits; at 32 bits
      // the top byte stays 0x80, a half-transparent alpha.
      const auto v = static_cast<std::uint32_t>(x * 16 + y);
      rows[y][x] = bits <= 8 ? v % levels : bits == 16 ? v * 0x41 : 0x80000000u | v * 0x010101;
    }
  }
  bmp.pixels = PackRows(rows, bits);
  return bmp;
}

std::vector<std::vector<std::uint32_t>> QuarterMask() {
  auto mask = Rows(16, 16, 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) mask[y][x] = 1;
  }
  return mask;
}

}  // namespace

Bytes8 BuildIcon(const std::vector<IconPicture>& pictures, std::uint16_t type) {
  Bytes8 file;
  Le(file, 0, 2);
  Le(file, type, 2);
  Le(file, static_cast<std::uint32_t>(pictures.size()), 2);
  // With two pictures the first starts at 6 + 32 = byte 38. An offset given by hand changes only
  // what the entry says: the pictures are still laid out in order, so `at` moves on regardless.
  std::size_t at = 6 + 16 * pictures.size();
  for (const IconPicture& picture : pictures) {
    file.push_back(picture.width);
    file.push_back(picture.height);
    file.push_back(0);               // colours
    file.push_back(0);               // reserved
    Le(file, type == 2 ? 0 : 1, 2);  // planes, or a cursor's hot spot
    Le(file, type == 2 ? 0 : picture.bits, 2);
    Le(file, static_cast<std::uint32_t>(picture.image.size()), 4);
    Le(file, picture.offset.value_or(static_cast<std::uint32_t>(at)), 4);
    at += picture.image.size();
  }
  for (const IconPicture& picture : pictures) file.insert(file.end(), picture.image.begin(), picture.image.end());
  return file;
}

Bytes8 IconBitmapBytes(BmpFields bmp, const std::vector<std::vector<std::uint32_t>>& mask) {
  // The header counts the rows of picture and mask together: 16 rows are declared as 32.
  bmp.height *= 2;
  const Bytes8 mask_rows = PackRows(mask, 1);
  bmp.pixels.insert(bmp.pixels.end(), mask_rows.begin(), mask_rows.end());
  const Bytes8 file = BuildBmp(bmp);
  return Bytes8(file.begin() + kFileHeader, file.end());
}

std::vector<NamedBytes> HostileIcons() {
  std::vector<NamedBytes> files;
  const auto icon = [&files](const std::string& name, const Bytes8& image, std::uint16_t bits) {
    files.push_back({name, BuildIcon({{image, 16, 16, bits}})});
  };
  for (std::uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    const std::string depth = std::to_string(bits) + "bit-";
    const BmpFields bmp = Pattern(bits);
    const Bytes8 good = IconBitmapBytes(bmp, QuarterMask());
    icon(depth + "masked.ico", good, bits);
    icon(depth + "without-mask.ico", IconBitmapBytes(bmp, {}), bits);
    // The mask is 16 rows of 4 bytes, so losing 5 bytes takes its last row and one byte of the row
    // before.
    icon(depth + "mask-cut-short.ico", Bytes8(good.begin(), good.end() - 5), bits);
    icon(depth + "pixels-cut-short.ico", Bytes8(good.begin(), good.begin() + 40 + 4 * bmp.palette.size() + 3), bits);
    // The directory's depth, or a colour count that reads as negative when
    // taken as a signed number, against the bitmap's own.
    for (std::uint16_t claimed : {1, 4, 8, 24, 32}) {
      if (claimed != bits) icon(depth + "listed-as-" + std::to_string(claimed) + ".ico", good, claimed);
    }
    // 257 is one more than 8 bits can index; 3 is fewer than the entries written at 4 and 8 bits.
    for (std::uint32_t count : {0x82000020u, 0xFFFFFFFFu, 257u, 3u}) {
      Bytes8 lying = good;
      PutLe(lying, 32, count, 4);
      icon(depth + "colours-" + std::to_string(count) + ".ico", lying, bits);
    }
    for (std::uint16_t depth_field : {0, 2, 4, 8, 32}) {
      if (depth_field == bits) continue;
      Bytes8 other = good;
      // Byte 14 is the bitmap's own depth; the directory and the packed pixels keep to `bits`.
      PutLe(other, 14, depth_field, 2);
      icon(depth + "bitmap-says-" + std::to_string(depth_field) + ".ico", other, bits);
    }
  }
  const Bytes8 good = IconBitmapBytes(Pattern(32), QuarterMask());
  {
    // A picture that starts inside the directory, as a damaged file had it.
    files.push_back({"offset-inside-directory.ico", BuildIcon({{good, 16, 16, 32, 4}})});
    files.push_back({"offset-past-the-end.ico", BuildIcon({{good, 16, 16, 32, 0x10000}})});
    const Bytes8 one = BuildIcon({{good}});
    // 6 + 16 bytes: the entry is whole, but the picture it points to would start just at the end
    // of the file.
    files.push_back({"directory-only.ico", Bytes8(one.begin(), one.begin() + 22)});
    files.push_back({"directory-cut-short.ico", Bytes8(one.begin(), one.begin() + 12)});
    files.push_back({"cursor.cur", BuildIcon({{good}}, 2)});
    const Bytes8 two = BuildIcon({{good}, {good}});
    files.push_back({"second-picture-missing.ico", Bytes8(two.begin(), two.end() - static_cast<long>(good.size()))});
  }
  // The true value is 32. 1 leaves no whole row once halved, 33 does not halve evenly, and 64 asks
  // for twice the rows that are there.
  for (std::int32_t height : {-32, 1, 0, 33, 64, 0x7FFFFFFF}) {
    Bytes8 odd = good;
    PutLe(odd, 8, static_cast<std::uint32_t>(height), 4);
    files.push_back({"bitmap-height-" + std::to_string(height) + ".ico", BuildIcon({{odd, 16, 16, 32}})});
  }
  // 12 and 108 are the sizes of other Windows bitmap headers, while the bytes that follow are
  // still those of a 40-byte one.
  for (std::uint32_t header : {0u, 12u, 108u, 0x10100001u}) {
    Bytes8 odd = good;
    PutLe(odd, 0, header, 4);
    files.push_back({"bitmap-header-" + std::to_string(header) + ".ico", BuildIcon({{odd, 16, 16, 32}})});
  }
  for (std::uint32_t compression : {1u, 2u, 3u, 0x82828200u}) {
    Bytes8 odd = good;
    PutLe(odd, 16, compression, 4);
    files.push_back({"compression-" + std::to_string(compression) + ".ico", BuildIcon({{odd, 16, 16, 32}})});
  }
  {
    // Alpha all 0: the mask decides; alpha in some pixels: the alpha does.
    BmpFields clear = Pattern(32);
    // The fourth byte of each stored pixel is its alpha; index 7 below is therefore the alpha of
    // the second one.
    for (std::size_t i = 3; i < clear.pixels.size(); i += 4) clear.pixels[i] = 0;
    files.push_back({"32bit-alpha-all-zero.ico", BuildIcon({{IconBitmapBytes(clear, QuarterMask()), 16, 16, 32}})});
    clear.pixels[7] = 0x40;
    files.push_back({"32bit-alpha-in-one-pixel-no-mask.ico", BuildIcon({{IconBitmapBytes(clear, {}), 16, 16, 32}})});
  }
  return files;
}

}  // namespace vuvi::testing
