// Windows icon and cursor files (.ico, .cur) read without Qt, whose reader
// fills pixels from memory it never wrote for some damaged files. The first
// picture of the directory is read, as Qt's reader did, unless the picture
// is to be scaled into a size: then the one that suits it best. A PNG goes
// through the PNG decoder, a bitmap through the BMP decoder with its AND
// mask or alpha.
// Every pixel comes from the file, with transparency shown on white; a file
// that cannot say what each of them is gets refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "picture/bmp_decoder.h"
#include "picture/png_decoder.h"

namespace vuvi::picture {

// An icon or cursor directory with at least one entry: reserved 0, type 1
// (icon) or 2 (cursor). Every file Qt's reader takes for an icon starts so,
// bar those without a picture.
bool LooksLikeIcon(std::span<const std::uint8_t> first_bytes);

// The size a picture will be scaled into, keeping its aspect ratio; none
// (0 x 0) where it is shown as it is.
struct IconTarget {
  int width = 0;
  int height = 0;
};

// Which of the directory's pictures, of the sizes it lists (0 for 256), suits
// the target: the smallest that need not be scaled up to fill it, else the
// largest; of the same size, the one of the most bits per pixel (icons). The
// first for no target. Its index.
struct IconEntry {
  int width = 0;
  int height = 0;
  int bits = 0;  // 0 where unknown (cursors list a hot spot there)
};
std::size_t ChooseIconEntry(std::span<const IconEntry> entries, IconTarget target);

class IconDecoder {
 public:
  // Reads the directory and the chosen picture's headers; Error() tells
  // whether the file can be decoded. The size is the picture's own, from
  // its headers: the directory's is only a hint for choosing one.
  explicit IconDecoder(const ByteSource& bytes, IconTarget target = {});
  ~IconDecoder();
  IconDecoder(const IconDecoder&) = delete;
  IconDecoder& operator=(const IconDecoder&) = delete;

  const std::string& Error() const { return error_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Hands out at least the rows 0 to rows - 1 with their first `columns`
  // pixels (a PNG picture all of its pixels), as the PNG decoder does.
  // False, with Error() set, when the pixel data turns out damaged.
  bool Decode(int columns, int rows, const PngPixelSink& sink);

 private:
  class Part;
  void Fail(std::string why);

  std::string error_;
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<Part> part_;  // the picture's bytes, for a PNG
  std::unique_ptr<PngDecoder> png_;
  std::unique_ptr<BmpDecoder> bitmap_;
};

}  // namespace vuvi::picture
