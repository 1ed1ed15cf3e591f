/*
 * Joins the BMP decoder to Qt: DeviceBytes lets it read from a QIODevice, and ReadBitmapImage has
 * it write rows straight into a QImage. Failures come back as text in the result, with the image
 * left null.
 */
#include "picture/bitmap_image.h"

namespace vuvi::picture {

std::size_t DeviceBytes::ReadAt(std::int64_t offset, std::span<std::uint8_t> into) const {
  if (!device_.seek(offset)) return 0;
  const qint64 got = device_.read(reinterpret_cast<char*>(into.data()), static_cast<qint64>(into.size()));
  // read gives -1 on an error; the decoder sees that as 0 bytes, just like the end of the data.
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

BitmapImage ReadBitmapImage(QIODevice& device, QSize part) {
  BitmapImage result;
  const DeviceBytes bytes(device);
  BmpDecoder decoder(bytes);
  if (!decoder.Error().empty()) {
    result.error = decoder.Error();
    return result;
  }
  result.size = QSize(decoder.Width(), decoder.Height());
  const QSize wanted = part.isValid() ? part.boundedTo(result.size) : result.size;
  QImage image(wanted, QImage::Format_RGB32);
  // QImage reports a failed allocation by being null, not by throwing.
  if (image.isNull()) {
    result.error =
        "not enough memory for " + std::to_string(wanted.width()) + " x " + std::to_string(wanted.height()) + " pixels";
    return result;
  }
  const bool decoded = decoder.Decode(wanted.width(), wanted.height(), [&image](int y, auto colours) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Format_RGB32 wants 0xFF in the top byte, which the decoder leaves at 0.
    for (std::size_t x = 0; x < colours.size(); ++x) line[x] = 0xFF000000u | colours[x];
  });
  if (!decoded) {
    result.error = decoder.Error();
    return result;
  }
  // Set only after the last row, so a half-decoded picture is not handed out.
  result.image = std::move(image);
  return result;
}

}  // namespace vuvi::picture
