// A BMP or icon file as a QImage, through the strict decoders, for the
// window and vuvictl.
#pragma once

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <string>

#include "picture/bmp_decoder.h"

namespace vuvi::picture {

// A random-access QIODevice (a file, a buffer) as the decoder reads it.
class DeviceBytes final : public ByteSource {
 public:
  explicit DeviceBytes(QIODevice& device) : device_(device) {}
  std::int64_t Size() const override { return device_.size(); }
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> into) const override;

 private:
  QIODevice& device_;
};

struct BitmapImage {
  QImage image;       // Format_RGB32; null on failure
  QSize size;         // the whole picture's, also when only a part was read
  std::string error;  // on failure, from the decoder
};

// The part of the picture from its top-left corner up to `part` (the whole
// picture for an invalid size). Only that part is held in memory.
BitmapImage ReadBitmapImage(QIODevice& device, QSize part = QSize());

// The same for an icon or cursor file's first picture, its transparency
// shown on white.
BitmapImage ReadIconImage(QIODevice& device, QSize part = QSize());

}  // namespace vuvi::picture
