#include "picture/jpeg_frame.h"

#include <array>

namespace vuvi::picture {

namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kStartOfScan = 0xDA;
// Frame headers are 0xC0 to 0xCF, bar these three.
constexpr std::uint8_t kHuffmanTables = 0xC4, kExtension = 0xC8, kArithmeticConditioning = 0xCC;

bool IsFrameHeader(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != kHuffmanTables && marker != kExtension &&
         marker != kArithmeticConditioning;
}

}  // namespace

std::optional<JpegFrame> ReadJpegFrame(const ByteSource& bytes) {
  std::array<std::uint8_t, 2> start{};
  if (bytes.ReadAt(0, start) != start.size() || start[0] != kMarker || start[1] != kStartOfImage) return std::nullopt;
  std::optional<JpegFrame> frame;
  int components = 0;
  std::int64_t at = 2;
  for (;;) {
    // A marker, after any number of fill bytes, then its segment's length.
    std::array<std::uint8_t, 10> head{};
    if (bytes.ReadAt(at, std::span(head.data(), 1)) != 1 || head[0] != kMarker) return std::nullopt;
    std::uint8_t marker = kMarker;
    while (marker == kMarker) {
      if (bytes.ReadAt(++at, std::span(&marker, 1)) != 1) return std::nullopt;
    }
    ++at;
    // Markers without a segment: TEM and the restart markers.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    const std::size_t got = bytes.ReadAt(at, head);
    if (got < 2) return std::nullopt;
    const std::int64_t length = std::int64_t{head[0]} << 8 | head[1];
    if (marker == kStartOfScan) {
      // Length, then how many components the scan brings.
      if (!frame || got < 3) return std::nullopt;  // pixels before any frame header
      frame->interleaved = head[2] >= components;
      return frame;
    }
    if (IsFrameHeader(marker) && !frame) {
      // Length, precision, height, width, components.
      if (got < 8) return std::nullopt;
      frame = JpegFrame{};
      frame->height = head[3] << 8 | head[4];
      frame->width = head[5] << 8 | head[6];
      frame->progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      components = head[7];
    }
    if (length < 2) return std::nullopt;
    at += length;
  }
}

}  // namespace vuvi::picture
