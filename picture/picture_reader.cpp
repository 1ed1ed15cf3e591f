#include "picture/picture_reader.h"

#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/bitmap_image.h"
#include "picture/gif_guard.h"
#include "picture/icon_decoder.h"
#include "picture/image_pixels.h"
#include "picture/jpeg_frame.h"
#include "picture/lcd_scaler.h"
#include "picture/pixel_cap.h"
#include "picture/png_decoder.h"

namespace vuvi::picture {

namespace {

PictureLoad Failure(std::string why) {
  PictureLoad load;
  load.error = std::move(why);
  return load;
}

PictureLoad TooManyBytes() {
  return Failure("more than " + std::to_string(kMaxPipedBytes >> 20) + " MB, too large for a picture");
}

// Up to limit + 1 bytes of a pipe, a terminal or another device that cannot
// tell its size; more than limit means too much.
QByteArray ReadAtMost(QIODevice& device, qint64 limit) {
  QByteArray bytes;
  while (bytes.size() <= limit) {
    const QByteArray piece = device.read(std::min<qint64>(1 << 16, limit + 1 - bytes.size()));
    if (piece.isEmpty()) break;  // the end, or an error
    bytes += piece;
  }
  return bytes;
}

std::span<const std::uint8_t> ToBytes(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// How a picture is read, as far as the pixels it may have go.
struct Reading {
  const LcdOptions& options;
  bool standard_input = false;  // whose bytes are held whole anyway
};

// The cap for a picture of a format that, fitted, is scaled into the LCD as
// it is decoded; only when cut or from standard input is it held whole.
PixelCap StreamedCap(const Reading& reading) {
  if (reading.options.fit && !reading.standard_input) return FittedCap();
  PixelCap held;
  held.otherwise = FittedCapTakes(reading.standard_input ? "fitted from a file, it" : "fitted, it");
  return held;
}

bool TooLarge(QSize size) {
  return !PixelCap{}.Takes(size.width(), size.height());
}

// The size as the picture shows: a photo turned by its camera's orientation
// swaps its width and height.
QSize Oriented(QSize size, QImageIOHandler::Transformations turn) {
  return turn.testFlag(QImageIOHandler::TransformationRotate90) ? size.transposed() : size;
}

// A JPEG decoded at 1/8 of its size a band at a time holds a quarter of the
// held cap at the fitted cap; one whose every coefficient libjpeg keeps
// (jpeg_frame.h) is held whole, whatever the scale.
PixelCap QtCap(const Reading& reading, const QByteArray& format, QIODevice& device) {
  if (format != "jpeg") return {};
  // Where Qt's reader has got to, for it to go on from there.
  const qint64 at = device.pos();
  const std::optional<JpegFrame> frame = ReadJpegFrame(DeviceBytes(device));
  device.seek(at);
  if (frame && frame->DecodedInBands()) return StreamedCap(reading);
  PixelCap held;
  if (frame && reading.options.fit) {
    held.otherwise =
        std::string(frame->progressive ? "a progressive JPEG" : "a JPEG whose colours come in separate scans") +
        " is held whole while it is decoded, even fitted";
  }
  return held;
}

PictureLoad ReadWithQt(QIODevice& device, const Reading& reading) {
  const LcdOptions& options = reading.options;
  QImageReader reader(&device);
  reader.setAutoTransform(true);  // a photo shows upright, as its camera meant
  const QByteArray format = reader.format();
  if (format.isEmpty()) {
    return Failure("not a picture in a format known here (" +
                   QImageReader::supportedImageFormats().join(", ").toStdString() + ")");
  }
  // Every reader Qt brings tells the size from the header; one that cannot
  // has a header it cannot follow, and is not trusted with a decode whose
  // size nobody knows beforehand.
  const QSize declared = reader.size();
  if (!declared.isValid()) {
    return Failure("cannot read the " + format.toStdString() + " picture: its header gives no size");
  }
  const PixelCap cap = QtCap(reading, format, device);
  if (!cap.Takes(declared.width(), declared.height())) return Failure(cap.Refusal(declared.width(), declared.height()));
  // A reader that can scale while it decodes (JPEG) never holds the whole
  // picture; it is told the fitted size in the file's own orientation.
  const QImageIOHandler::Transformations turn = reader.transformation();
  const QSize fitted = FittedSize(Oriented(declared, turn));
  const bool scaled_read = options.fit && reader.supportsOption(QImageIOHandler::ScaledSize);
  if (scaled_read) {
    reader.setScaledSize(Oriented(fitted, turn));
    // Qt's JPEG reader blends only from this quality on, else it samples.
    if (FitMode(options) == LcdScaler::Mode::Average) reader.setQuality(100);
  }
  // Likewise a cut of an upright picture, where the corner is the file's.
  const bool clipped_read =
      !options.fit && turn == QImageIOHandler::TransformationNone && reader.supportsOption(QImageIOHandler::ClipRect);
  if (clipped_read) reader.setClipRect(QRect(QPoint(0, 0), LcdPart(options).boundedTo(declared)));
  // Decoded whole, it may take no more memory than the largest picture
  // allowed does at 32 bits a pixel: one of 16 bits a channel holds half as many.
  const QImage::Format decoded = reader.imageFormat();
  if (!scaled_read && !clipped_read && decoded != QImage::Format_Invalid) {
    const qint64 bytes =
        qint64{declared.width()} * declared.height() * QImage::toPixelFormat(decoded).bitsPerPixel() / 8;
    if (bytes > kMaxPicturePixels * 4) {
      return Failure("cannot read the " + format.toStdString() + " picture: " + std::to_string(declared.width()) +
                     " x " + std::to_string(declared.height()) + " pixels would take " + std::to_string(bytes >> 20) +
                     " MB to decode, more than " + std::to_string(kMaxPicturePixels * 4 >> 20) + " MB");
    }
  }
  QImage image;
  if (!reader.read(&image)) {
    return Failure("cannot read the " + format.toStdString() + " picture: " + reader.errorString().toStdString());
  }
  PictureLoad load;
  if (scaled_read || clipped_read) {
    load.size = Oriented(declared, turn);
  } else {
    // A header that understated the size (a picture inside an icon) is caught here.
    if (TooLarge(image.size())) return Failure(TooLargeText(image.width(), image.height()));
    load.size = image.size();
  }
  if (!options.fit) {
    load.image = Opaque(image.copy(QRect(QPoint(0, 0), LcdPart(options).boundedTo(image.size()))));
  } else if (image.size() != FittedSize(load.size)) {
    load.image = FitToLcd(image, options);
  } else {
    load.image = Opaque(std::move(image));
  }
  return load;
}

// Row by row into what lands on the LCD. When cut, a scaler of the part's
// own size keeps the top-left corner and lets the rest go by.
template <class Decoder, class Feed>
PictureLoad ReadIntoScaler(Decoder& decoder, const LcdOptions& options, Feed feed) {
  if (!decoder.Error().empty()) return Failure(decoder.Error());
  const QSize size(decoder.Width(), decoder.Height());
  const QSize target = options.fit ? FittedSize(size) : LcdPart(options).boundedTo(size);
  const QSize source = options.fit ? size : target;
  LcdScaler scaler(source.width(), source.height(), target.width(), target.height(),
                   options.fit ? FitMode(options) : LcdScaler::Mode::Nearest);
  if (!feed(scaler)) return Failure(decoder.Error());
  return PictureLoad{ScaledImage(scaler), size, {}};
}

PictureLoad ReadPng(QIODevice& device, const Reading& reading) {
  const DeviceBytes bytes(device);
  PngDecoder png(bytes, StreamedCap(reading));
  return ReadIntoScaler(png, reading.options, [&png](LcdScaler& scaler) {
    return png.Decode([&scaler](int y, int x0, int dx, const std::uint32_t* colours, int count) {
      scaler.AddRow(y, x0, dx, colours, count);
    });
  });
}

// The rows and columns a decoder that can stop early needs to give: when
// cut, only the corner.
QSize Decoded(QSize size, const LcdOptions& options) {
  return options.fit ? size : LcdPart(options).boundedTo(size);
}

PictureLoad ReadBitmap(QIODevice& device, const Reading& reading) {
  const DeviceBytes bytes(device);
  BmpDecoder bitmap(bytes, StreamedCap(reading));
  const QSize decoded = Decoded(QSize(bitmap.Width(), bitmap.Height()), reading.options);
  return ReadIntoScaler(bitmap, reading.options, [&bitmap, decoded](LcdScaler& scaler) {
    return bitmap.Decode(decoded.width(), decoded.height(), [&scaler](int y, std::span<const std::uint32_t> colours) {
      scaler.AddRow(y, 0, 1, colours.data(), static_cast<int>(colours.size()));
    });
  });
}

PictureLoad ReadIcon(QIODevice& device, const LcdOptions& options) {
  const DeviceBytes bytes(device);
  // Fitted, of an icon's sizes the one that suits the LCD is read.
  IconDecoder icon(bytes, options.fit ? IconTarget{commands::kLcdWidth, commands::kLcdHeight} : IconTarget{});
  const QSize decoded = Decoded(QSize(icon.Width(), icon.Height()), options);
  return ReadIntoScaler(icon, options, [&icon, decoded](LcdScaler& scaler) {
    return icon.Decode(decoded.width(), decoded.height(),
                       [&scaler](int y, int x0, int dx, const std::uint32_t* colours, int count) {
                         scaler.AddRow(y, x0, dx, colours, count);
                       });
  });
}

// A random-access device holding the whole picture.
PictureLoad ReadDevice(QIODevice& device, const Reading& reading) {
  const LcdOptions& options = reading.options;
  if (device.size() == 0) return Failure("the file is empty, not a picture");

  // BMP files go to our own decoder, which defines every pixel it gives.
  if (device.peek(2) == "BM") return ReadBitmap(device, reading);
  // PNG files never reach Qt's reader, which holds a 16-bit or interlaced
  // picture whole and lets libpng print to stderr.
  if (LooksLikePng(ToBytes(device.peek(8)))) return ReadPng(device, reading);
  // Nor do icons, some of which it fills from memory it never wrote.
  if (LooksLikeIcon(ToBytes(device.peek(6)))) return ReadIcon(device, options);
  if (LooksLikeGif(ToBytes(device.peek(6)))) {
    // Qt's GIF decoder reads memory it never wrote for some files (see gif_guard.h).
    const QByteArray whole = ReadAtMost(device, kMaxPipedBytes);
    if (whole.size() > kMaxPipedBytes) return TooManyBytes();
    const std::vector<std::uint8_t> rearranged = GifForQt(ToBytes(whole));
    QBuffer gif;
    gif.setData(reinterpret_cast<const char*>(rearranged.data()), static_cast<qsizetype>(rearranged.size()));
    gif.open(QIODevice::ReadOnly);
    return ReadWithQt(gif, reading);
  }
  return ReadWithQt(device, reading);
}

}  // namespace

QImage Opaque(QImage image) {
  CompleteColorTable(image);
  if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
  // By the rule the fitted and the PNG paths use, so that a pixel at the
  // threshold comes out the same however the picture is read.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  QImage ground(argb.size(), QImage::Format_RGB32);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(ground.scanLine(y));
    for (int x = 0; x < argb.width(); ++x) out[x] = 0xFF000000u | OnWhite(in[x]);
  }
  return ground;
}

std::string PictureName(const std::string& path) {
  return path == kStandardInput ? "standard input" : path;
}

PictureLoad ReadPictureFile(const std::string& path, const LcdOptions& options) {
  QFile file(QString::fromStdString(path));
  const bool opened =
      path == kStandardInput ? file.open(STDIN_FILENO, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
  if (!opened) return Failure("cannot open: " + file.errorString().toStdString());
  const Reading reading{options, path == kStandardInput};
  if (!file.isSequential()) return ReadDevice(file, reading);

  // A pipe has no size until it has been read to its end: read it first,
  // and decide from the bytes.
  QBuffer piped;
  piped.setData(ReadAtMost(file, kMaxPipedBytes));
  if (file.error() != QFileDevice::NoError) return Failure("cannot read: " + file.errorString().toStdString());
  if (piped.size() > kMaxPipedBytes) return TooManyBytes();
  piped.open(QIODevice::ReadOnly);
  return ReadDevice(piped, reading);
}

PictureLoad ReadPictureBytes(const QByteArray& bytes, const LcdOptions& options) {
  QByteArray shared = bytes;
  QBuffer buffer(&shared);
  buffer.open(QIODevice::ReadOnly);
  return ReadDevice(buffer, Reading{options});
}

}  // namespace vuvi::picture
