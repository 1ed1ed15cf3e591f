// The picture the window holds for printing, and loading one from a file the
// operator names. The format is chosen by the file's extension alone.
#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace vuvi::window {

enum class PictureKind { Bitmap, Icon, Metafile };

struct Picture {
  PictureKind kind = PictureKind::Bitmap;
  // What the window shows: the pixels of a bitmap or an icon, a drawn
  // placeholder for a metafile. Null for the empty bitmap of a 0-byte file.
  // Only its top-left 84 x 48 is kept, all that is ever shown or printed,
  // so a large picture costs no more memory than a small one.
  QImage image;
  QSize size;  // the picture's own size
};

struct PictureLoad {
  std::optional<Picture> picture;  // empty on failure
  QString error;                   // why, for the error report
};

// .bmp, .ico, .wmf and .emf in any letter case; anything else is refused.
// A 0-byte .bmp is an empty bitmap. Bitmaps and icons are read by the
// library, as vuvictl reads them (a picture of more than 16,777,216 pixels
// is refused); metafiles are checked by their header only, since they
// cannot be drawn here.
PictureLoad LoadPictureFile(const QString& path);

}  // namespace vuvi::window
