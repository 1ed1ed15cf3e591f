// The display image drawn for people, with the picture code's drawing.
#include <sstream>

#include "kwelo/picture.h"
#include "picture/lcd_drawing.h"

namespace kwelo {

std::string DrawAsText(const DisplayImage& image) {
  std::ostringstream out;
  vuvi::picture::WriteAsciiDrawing(out, image);
  return out.str();
}

#if KWELO_PICTURES
std::vector<std::uint8_t> DrawAsPng(const DisplayImage& image) {
  std::ostringstream out;
  vuvi::picture::WritePngDrawing(out, image);
  const std::string bytes = out.str();
  return {bytes.begin(), bytes.end()};
}
#endif

}  // namespace kwelo
