/*
 * Checks what ReadJpegFrame learns from a JPEG's headers: the picture's size and whether it can be
 * decoded in bands. The files are joined from single marker segments and hold no compressed data,
 * so the answer must come from the headers alone. Each case expects a yes or a no along with the
 * size Frame writes, or no result at all.
 */
#include "picture/jpeg_frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vuvi::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins segments in reading order. The left side is a copy, so constants such as kStart stay as
// they are.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes kStart = {0xFF, 0xD8};
// An APP1 segment of 2 + 4 bytes, as EXIF data comes before the frame.
const Bytes kApp1 = {0xFF, 0xE1, 0x00, 0x06, 'E', 'x', 'i', 'f'};

// A frame header for 3000 x 2000 (0x0BB8 x 0x07D0) of three components.
Bytes Frame(std::uint8_t marker) {
  // The length 0x11 = 17 counts itself (2), the sample depth (1), height and width (2 each), the
  // component count (1) and 3 bytes for each of three components. Height comes before width.
  return {0xFF, marker, 0x00, 0x11, 0x08, 0x07, 0xD0, 0x0B, 0xB8, 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
}

// A scan header for `components` of them.
Bytes Scan(std::uint8_t components) {
  // Three components give 12: the length itself, the count, 2 bytes each and the 3 closing bytes.
  // The ids from 1 up match those in Frame.
  Bytes scan = {0xFF, 0xDA, 0x00, static_cast<std::uint8_t>(6 + 2 * components), components};
  for (std::uint8_t c = 1; c <= components; ++c) scan.insert(scan.end(), {c, 0x00});
  return scan + Bytes{0, 63, 0};
}

TEST(JpegFrame, TellsWhatLibjpegCanDecodeInBands) {
  struct Case {
    const char* name;
    Bytes file;
    std::optional<bool> in_bands;  // nothing: the headers cannot be followed
  };
  // Bands need a sequential frame whose first scan holds all three components; Scan(1) after such
  // a frame means that the others come in later scans. The segment cut short claims 0x4000 bytes
  // and has one after its length.
  const Case cases[] = {
      {"baseline", kStart + Frame(0xC0) + Scan(3), true},
      {"extended sequential", kStart + Frame(0xC1) + Scan(3), true},
      {"progressive", kStart + Frame(0xC2) + Scan(3), false},
      {"progressive, arithmetic coding", kStart + Frame(0xCA) + Scan(1), false},
      {"baseline, a scan for each component", kStart + Frame(0xC0) + Scan(1), false},
      {"after EXIF and tables", kStart + kApp1 + Bytes{0xFF, 0xC4, 0x00, 0x02} + Frame(0xC0) + Scan(3), true},
      {"tables between frame and scan", kStart + Frame(0xC0) + Bytes{0xFF, 0xDB, 0x00, 0x02} + Scan(3), true},
      {"fill bytes before a marker", kStart + Bytes{0xFF, 0xFF} + Frame(0xC0) + Scan(3), true},
      {"a restart marker on the way", kStart + Bytes{0xFF, 0xD3} + Frame(0xC2) + Scan(3), false},
      {"not a JPEG", Bytes{0x89, 'P', 'N', 'G'}, std::nullopt},
      {"cut short in a segment", kStart + Bytes{0xFF, 0xE1, 0x40, 0x00, 'E'}, std::nullopt},
      {"cut short in the frame header", kStart + Bytes{0xFF, 0xC0, 0x00, 0x11, 0x08}, std::nullopt},
      {"no scan after the frame", kStart + Frame(0xC0), std::nullopt},
      {"a scan before any frame", kStart + Scan(3) + Frame(0xC0), std::nullopt},
      {"a length below its own two bytes", kStart + Bytes{0xFF, 0xE0, 0x00, 0x01} + Frame(0xC0) + Scan(3),
       std::nullopt},
      {"garbage where a marker should be", kStart + Bytes{0x12, 0x34} + Frame(0xC0) + Scan(3), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemoryBytes bytes(c.file);
    const std::optional<JpegFrame> frame = ReadJpegFrame(bytes);
    // Stops the case on a mismatch, since the lines below read both values.
    ASSERT_EQ(frame.has_value(), c.in_bands.has_value());
    if (!frame) continue;
    EXPECT_EQ(frame->DecodedInBands(), *c.in_bands);
    // The two sides differ, so swapping them would show.
    EXPECT_EQ(frame->width, 3000);
    EXPECT_EQ(frame->height, 2000);
  }
}

}  // namespace
}  // namespace vuvi::picture
