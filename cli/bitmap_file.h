// Reading the picture for `image` and `pack`: a BMP file, recognised by its
// content rather than its name.
#pragma once

#include <QImage>
#include <string>

namespace vuvi::cli {

struct BitmapLoad {
  QImage image;       // null on failure
  std::string error;  // on failure: what is wrong, naming the file
};

// Refuses a file that cannot be opened, an empty file, a picture in any other
// format (an icon, a PNG, ...) and a damaged bitmap.
BitmapLoad LoadBitmapFile(const std::string& path);

}  // namespace vuvi::cli
