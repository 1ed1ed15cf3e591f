// The held picture as "Print Image" sends it: packed into the display image
// when the picture is a bitmap, its exactly black pixels black.
#pragma once

#include <QString>
#include <optional>

#include "kwelo/picture.h"
#include "window/picture_file.h"

namespace vuvi::window {

struct PrintImage {
  std::optional<kwelo::DisplayImage> image;  // empty when it cannot be printed
  QString error;                             // why, for the error report
};

// An icon or a metafile cannot be read pixel by pixel and is refused; an
// empty bitmap prints all white.
PrintImage PackForPrint(const Picture& picture);

}  // namespace vuvi::window
