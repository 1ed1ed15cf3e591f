// Icon and cursor files built field by field, well-formed or deliberately
// not, for the icon decoder's tests and the check that no picture packs
// from memory nobody wrote. Without Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tests/support/bmp_builder.h"

namespace vuvi::testing {

struct IconPicture {
  IconPicture(Bytes8 image_bytes, std::uint8_t listed_width = 0, std::uint8_t listed_height = 0,
              std::uint16_t listed_bits = 32, std::optional<std::uint32_t> listed_offset = std::nullopt)
      : image(std::move(image_bytes)),
        width(listed_width),
        height(listed_height),
        bits(listed_bits),
        offset(listed_offset) {}

  Bytes8 image;  // IconBitmapBytes, or a PNG file
  // What the directory says of it (0 for 256): for choosing, not decoding.
  std::uint8_t width;
  std::uint8_t height;
  std::uint16_t bits;
  std::optional<std::uint32_t> offset;  // default: where it is put
};

// The directory (type 1 icon, 2 cursor) and the pictures after it in order.
Bytes8 BuildIcon(const std::vector<IconPicture>& pictures, std::uint16_t type = 1);

// An icon's bitmap: `bmp` is the picture as BuildBmp takes it (its height
// the picture's, its pixels the packed rows), written without the file
// header, twice as high, with the AND mask's rows after the pixels (a 0 or
// 1 per pixel, top row first; none at all when empty).
Bytes8 IconBitmapBytes(BmpFields bmp, const std::vector<std::vector<std::uint32_t>>& mask);

// Icons whose headers disagree, lie or end early: each either refused or
// defined by its own bytes, never by memory.
std::vector<NamedBytes> HostileIcons();

}  // namespace vuvi::testing
