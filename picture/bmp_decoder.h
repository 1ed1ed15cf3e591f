// A strict reader of Windows bitmap files, without Qt, for the window and
// vuvictl alike. Every pixel it hands out comes from the file or from a rule
// of the format (pixels an RLE stream skips are colour index 0, palette
// entries the file does not hold are white), never from memory nobody wrote;
// a file that cannot define all its pixels is refused.
//
// Headers: core (12 bytes), info (40), its 52- and 56-byte extensions, OS/2
// 2.x (64), V4 (108) and V5 (124). Depths 1, 4, 8, 16, 24 and 32 bits;
// uncompressed, RLE8, RLE4 and bit fields; bottom-up and top-down rows.
// Also the bitmap inside an icon or cursor file (see IconBitmap).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "picture/pixel_cap.h"

namespace vuvi::picture {

// Random access to a file's bytes, so a large file need not be held whole.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::int64_t Size() const = 0;
  // Copies up to into.size() bytes from offset on; fewer only where the bytes
  // end (or cannot be read).
  virtual std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> into) const = 0;
};

class MemoryBytes final : public ByteSource {
 public:
  explicit MemoryBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> into) const override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Colours are 0x00RRGGBB (a QRgb without its alpha).
using BmpRowSink = std::function<void(int y, std::span<const std::uint32_t> colours)>;

// Where an icon or cursor file keeps one picture as a bitmap: its headers at
// `at`, without a file header. Such a bitmap is twice as high as the picture:
// the colours' rows, then as many of its AND mask (1 bit a pixel, a set bit
// transparent); its pixels follow its colour table. A 32-bit one whose
// fourth bytes are not all 0 goes by them as alpha and needs no mask.
struct IconBitmap {
  std::int64_t at = 0;
};

class BmpDecoder {
 public:
  // Reads and checks the headers, the colour table and the extent of the
  // pixel data; Error() tells whether the file can be decoded, and refuses a
  // picture the cap does not take.
  explicit BmpDecoder(const ByteSource& bytes, const PixelCap& cap = {});
  // The same for an icon's bitmap, whose colours come out with their
  // transparency shown on white.
  BmpDecoder(const ByteSource& bytes, IconBitmap icon);

  // Empty while the file is good; else why it is refused, in words fit for
  // the user ("the bitmap is cut short: 60 of its 12150 bytes are there").
  const std::string& Error() const { return error_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Hands out the rows 0 to rows - 1 (from the top, clamped to the picture),
  // each exactly once and each with its first `columns` pixels. RLE rows come
  // bottom row first. False, with Error() set, when the pixel data turns out
  // unable to define every pixel; rows handed out before then are void.
  bool Decode(int columns, int rows, const BmpRowSink& sink);

 private:
  struct Channel {
    int shift = 0;
    int bits = 0;
    std::uint8_t Level(std::uint32_t pixel) const;
  };

  bool Fail(std::string why);
  std::string Invalid(const std::string& why) const;
  std::string CutShort(std::int64_t have, std::int64_t need) const;
  bool ReadHeaders();
  bool ReadIconLayout(std::int64_t table_at, std::int64_t colours_used, int entry_size);
  bool IconAlphaUsed();
  bool ReadMasks(std::span<const std::uint8_t> masks);
  void ReadPalette(std::int64_t table_at, std::int64_t table_end, int entry_size, std::int64_t declared);
  bool DecodeUncompressed(int columns, int rows, const BmpRowSink& sink);
  bool DecodeRle(int columns, int rows, const BmpRowSink& sink);
  std::uint32_t Direct(std::uint32_t pixel) const;

  const ByteSource& bytes_;
  const bool icon_ = false;
  const std::int64_t headers_at_ = 0;  // where the info (or core) header starts
  const PixelCap cap_;
  std::string error_;
  int width_ = 0;
  int height_ = 0;
  bool top_down_ = false;
  int bits_ = 0;
  std::uint32_t compression_ = 0;
  std::int64_t pixels_at_ = 0;
  std::int64_t pixels_end_ = 0;  // where the RLE stream must end
  std::int64_t stride_ = 0;
  Channel red_, green_, blue_;
  bool plain_ = false;                  // 8 bits a channel at bits 16, 8 and 0
  std::vector<std::uint32_t> palette_;  // 2^bits entries for up to 8 bits
  // An icon's AND mask, unless its alpha decides.
  bool alpha_ = false;
  std::int64_t mask_at_ = 0;
  std::int64_t mask_stride_ = 0;
};

}  // namespace vuvi::picture
