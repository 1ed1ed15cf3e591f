// What a JPEG file's headers say of how it is coded, found by walking its
// marker segments from the start, without decoding anything: whether libjpeg
// can decode it a band of rows at a time or only by keeping every
// coefficient of the picture (about 3 bytes a pixel) whatever the scale. It
// keeps them for a progressive file and for one whose first scan leaves out
// a colour component, to come in a later scan.
#pragma once

#include <optional>

#include "picture/bmp_decoder.h"

namespace vuvi::picture {

struct JpegFrame {
  int width = 0;
  int height = 0;
  bool progressive = false;
  bool interleaved = true;  // the first scan brings every component

  bool DecodedInBands() const { return !progressive && interleaved; }
};

// From the first frame header (SOF0 to SOF15) and the first scan header
// after it, or nothing where the file does not start as a JPEG or ends
// before both.
std::optional<JpegFrame> ReadJpegFrame(const ByteSource& bytes);

}  // namespace vuvi::picture
