/*
 * Turns a BMP or icon stream into an RGB32 QImage by letting a decoder pull bytes through
 * DeviceBytes and push rows into the image. Both readers go in the same order: the decoder's
 * constructor checks the headers, its size bounds the image to allocate, and Decode then fills
 * that image through a callback. An error at any step comes back in the result with a null image.
 */
#include "picture/bitmap_image.h"

#include "picture/icon_decoder.h"

namespace vuvi::picture {

// Seeks on every call, so reads may come in any order, but the device's own position moves.
std::size_t DeviceBytes::ReadAt(std::int64_t offset, std::span<std::uint8_t> into) const {
  // Not past the end: a QBuffer would warn on stderr.
  if (into.empty() || offset < 0 || offset >= device_.size() || !device_.seek(offset)) return 0;
  const qint64 got = device_.read(reinterpret_cast<char*>(into.data()), static_cast<qint64>(into.size()));
  // A failed read gives -1, which becomes 0 bytes and so a short read to the decoder.
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

namespace {

// The size stays invalid here, even if the headers had already given one.
BitmapImage Failure(std::string why) {
  BitmapImage result;
  result.error = std::move(why);
  return result;
}

// The part of the picture as RGB32, from a decoder's sizes; null (and the
// reason) where there is no memory for it.
QImage PartImage(QSize size, QSize part, std::string& error) {
  // Each side is bounded separately: a part of 84 x 48 from a 60 x 100 picture gives 60 x 48.
  const QSize wanted = part.isValid() ? part.boundedTo(size) : size;
  QImage image(wanted, QImage::Format_RGB32);
  if (image.isNull()) {
    error =
        "not enough memory for " + std::to_string(wanted.width()) + " x " + std::to_string(wanted.height()) + " pixels";
  }
  return image;
}

}  // namespace

BitmapImage ReadBitmapImage(QIODevice& device, QSize part) {
  const DeviceBytes bytes(device);
  BmpDecoder decoder(bytes);
  if (!decoder.Error().empty()) return Failure(decoder.Error());
  BitmapImage result;
  result.size = QSize(decoder.Width(), decoder.Height());
  QImage image = PartImage(result.size, part, result.error);
  // Unlike Failure, this keeps the picture's size beside the error.
  if (image.isNull()) return result;
  const bool decoded = decoder.Decode(image.width(), image.height(), [&image](int y, auto colours) {
    // Rows are placed by y because RLE data delivers the bottom one first.
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (std::size_t x = 0; x < colours.size(); ++x) line[x] = 0xFF000000u | colours[x];
  });
  // Rows already written are dropped with the local image.
  if (!decoded) return Failure(decoder.Error());
  result.image = std::move(image);
  return result;
}

BitmapImage ReadIconImage(QIODevice& device, QSize part) {
  const DeviceBytes bytes(device);
  IconDecoder decoder(bytes);
  if (!decoder.Error().empty()) return Failure(decoder.Error());
  BitmapImage result;
  result.size = QSize(decoder.Width(), decoder.Height());
  QImage image = PartImage(result.size, part, result.error);
  if (image.isNull()) return result;
  // A PNG picture comes whole, also beyond the part kept.
  const bool decoded = decoder.Decode(image.width(), image.height(),
                                      [&image](int y, int x0, int dx, const std::uint32_t* colours, int count) {
                                        if (y >= image.height()) return;
                                        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                                        // Colours land dx pixels apart: with x0 = 4, dx = 8 and a
                                        // width of 10, only the first is kept, at x = 4.
                                        for (int i = 0, x = x0; i < count && x < image.width(); ++i, x += dx)
                                          line[x] = 0xFF000000u | colours[i];
                                      });
  if (!decoded) return Failure(decoder.Error());
  result.image = std::move(image);
  return result;
}

}  // namespace vuvi::picture
