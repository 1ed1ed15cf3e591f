// PNG pictures read with libpng a row at a time, without Qt, so that a large
// picture never has to be held whole: its pixels go straight to whoever
// scales them into the LCD. libpng's own messages never reach stderr; they
// become the error text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "picture/bmp_decoder.h"

namespace vuvi::picture {

// The eight bytes every PNG file starts with.
bool LooksLikePng(std::span<const std::uint8_t> first_bytes);

// Pixels x0, x0 + dx, ... of row y, colours 0x00RRGGBB with transparency
// shown on white.
using PngPixelSink = std::function<void(int y, int x0, int dx, const std::uint32_t* colours, int count)>;

class PngDecoder {
 public:
  // Reads the header; Error() tells whether the file can be decoded. A
  // picture the cap does not take is refused here, before any pixel.
  explicit PngDecoder(const ByteSource& bytes, const PixelCap& cap = {});
  ~PngDecoder();
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  const std::string& Error() const { return error_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Hands out every pixel once: row by row from the top, or for an
  // interlaced file pass by pass, each pass's rows spread over the picture.
  // False, with Error() set, when the pixel data turns out damaged; pixels
  // handed out before then are void.
  bool Decode(const PngPixelSink& sink);

 private:
  struct Library;
  std::unique_ptr<Library> png_;
  std::string error_;
  int width_ = 0;
  int height_ = 0;
  bool interlaced_ = false;
};

}  // namespace vuvi::picture
