// Reading the picture for `image` and `pack`: any format Qt reads, told by
// the content rather than the name, BMP files through the strict decoder;
// "-" is standard input.
#pragma once

#include <QImage>
#include <QSize>
#include <string>

namespace vuvi::cli {

inline constexpr char kStandardInput[] = "-";

// Piped input is read whole before it is decoded; beyond this it cannot be
// a picture of the size allowed.
inline constexpr qint64 kMaxPipedBytes = qint64{128} << 20;

struct PictureLoad {
  QImage image;       // Format_RGB32, transparency shown on white; null on failure
  QSize size;         // the whole picture's; `image` may hold only a part of it
  std::string error;  // on failure: what is wrong, naming the file
};

// How messages name the file: its path, or "standard input".
std::string PictureName(const std::string& path);

// part: the top-left part that is needed, or the whole picture for an
// invalid size. A BMP file is decoded no further than that part. Refuses a
// file that cannot be opened or read, an empty one, one in no format known
// here, a damaged one, and one of more than picture::kMaxPicturePixels.
PictureLoad LoadPictureFile(const std::string& path, QSize part = QSize());

}  // namespace vuvi::cli
