#include "window/picture_file.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QtEndian>
#include <algorithm>

#include "kwelo/limits.h"
#include "kwelo/picture.h"

namespace vuvi::window {

namespace {

constexpr quint32 kPlaceableWmfKey = 0x9AC6CDD7;
constexpr quint32 kEmrHeader = 1;
constexpr quint32 kEmfSignature = 0x464D4520;  // " EMF"
constexpr qint64 kMetafileHeadBytes = 88;      // the fixed part of an EMF header
constexpr int kScreenDpi = 96;

PictureLoad Failure(QString error) {
  return PictureLoad{std::nullopt, std::move(error)};
}

const QSize kShown(kwelo::kLcdWidth, kwelo::kLcdHeight);

PictureLoad Loaded(PictureKind kind, QImage image, QSize size) {
  if (image.width() > kShown.width() || image.height() > kShown.height()) {
    image = image.copy(QRect(QPoint(0, 0), kShown.boundedTo(image.size())));
  }
  return PictureLoad{Picture{kind, std::move(image), size}, {}};
}

PictureLoad Loaded(PictureKind kind, QImage image) {
  const QSize size = image.size();
  return Loaded(kind, std::move(image), size);
}

QString Quoted(const QString& path) {
  return u'"' + QFileInfo(path).fileName() + u'"';
}

quint16 Word(const QByteArray& head, int offset) {
  return qFromLittleEndian<quint16>(head.constData() + offset);
}
quint32 Dword(const QByteArray& head, int offset) {
  return qFromLittleEndian<quint32>(head.constData() + offset);
}
qint32 Long(const QByteArray& head, int offset) {
  return qFromLittleEndian<qint32>(head.constData() + offset);
}
qint16 Short(const QByteArray& head, int offset) {
  return qFromLittleEndian<qint16>(head.constData() + offset);
}

// The header every Windows metafile starts with (after the placeable header
// where there is one): type 1 (memory) or 2 (disk), a header of 9 words,
// version 0x0100 or 0x0300.
bool IsWmfHeader(const QByteArray& head, int offset) {
  if (head.size() < offset + 18) return false;
  const quint16 type = Word(head, offset);
  const quint16 words = Word(head, offset + 2);
  const quint16 version = Word(head, offset + 4);
  return (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

struct MetafileHeader {
  QString format;  // "WMF" or "EMF", for the placeholder
  QSize size;      // at screen resolution; invalid when the file does not say
};

std::optional<MetafileHeader> ReadMetafileHeader(const QByteArray& head) {
  if (head.size() >= kMetafileHeadBytes && Dword(head, 0) == kEmrHeader && Dword(head, 40) == kEmfSignature &&
      Dword(head, 4) >= kMetafileHeadBytes) {
    // rclFrame, in hundredths of a millimetre.
    const double width_mm = (static_cast<double>(Long(head, 32)) - Long(head, 24)) / 100.0;
    const double height_mm = (static_cast<double>(Long(head, 36)) - Long(head, 28)) / 100.0;
    // Only the part that fits the picture area matters; the bound keeps the
    // rounding within int for any frame a file may claim.
    const auto pixels = [](double mm) { return qRound(std::clamp(mm * kScreenDpi / 25.4, -1.0, 1e6)); };
    return MetafileHeader{QStringLiteral("EMF"), QSize(pixels(width_mm), pixels(height_mm))};
  }
  if (head.size() >= 22 && Dword(head, 0) == kPlaceableWmfKey) {
    if (!IsWmfHeader(head, 22)) return std::nullopt;
    const int inch = Word(head, 14);
    QSize size;
    if (inch > 0) {
      size = QSize((Short(head, 10) - Short(head, 6)) * kScreenDpi / inch,
                   (Short(head, 12) - Short(head, 8)) * kScreenDpi / inch);
    }
    return MetafileHeader{QStringLiteral("WMF"), size};
  }
  if (IsWmfHeader(head, 0)) return MetafileHeader{QStringLiteral("WMF"), QSize()};
  return std::nullopt;
}

// A metafile cannot be drawn here: show a framed, crossed box with its
// format, at its own size as far as the picture area shows it.
QImage MetafilePlaceholder(const MetafileHeader& header) {
  QSize size = header.size.isValid() && !header.size.isEmpty() ? header.size.boundedTo(kShown) : kShown;
  size = size.expandedTo(QSize(8, 8));
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::gray);
  painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
  painter.drawLine(0, 0, size.width() - 1, size.height() - 1);
  painter.drawLine(0, size.height() - 1, size.width() - 1, 0);
  QFont font = painter.font();
  font.setPixelSize(std::min(11, size.height() - 2));
  painter.setFont(font);
  painter.setPen(Qt::darkGray);
  painter.drawText(image.rect(), Qt::AlignCenter, header.format);
  return image;
}

// Through the library's reader of that format: the BMP decoder that defines
// every pixel it gives, Qt's icon reader, each with the pixel limit of
// vuvictl and decoding no more than the corner that is kept.
PictureLoad LoadWithLibrary(const QString& path, kwelo::PictureFormat format, PictureKind kind) {
  const kwelo::PictureRead read = kwelo::ReadPictureFile(path.toStdString(), format);
  if (!read) {
    return Failure(QStringLiteral("Cannot load %1: %2.").arg(Quoted(path), QString::fromStdString(read.error)));
  }
  QImage image(read.rgba.data(), read.part_width, read.part_height, read.part_width * 4, QImage::Format_RGBA8888);
  // A bitmap is opaque; an icon keeps what of it is transparent.
  image = image.convertToFormat(kind == PictureKind::Bitmap ? QImage::Format_RGB32 : QImage::Format_ARGB32);
  return Loaded(kind, std::move(image), QSize(read.width, read.height));
}

}  // namespace

PictureLoad LoadPictureFile(const QString& path) {
  const QFileInfo info(path);
  const QString extension = info.suffix().toLower();
  const bool bitmap = extension == u"bmp";
  const bool icon = extension == u"ico";
  const bool metafile = extension == u"wmf" || extension == u"emf";
  if (!bitmap && !icon && !metafile) {
    if (info.suffix().isEmpty()) {
      return Failure(QStringLiteral("Cannot load %1: the name has no extension (known are .bmp, .ico, .wmf and .emf).")
                         .arg(Quoted(path)));
    }
    return Failure(QStringLiteral("Cannot load %1: unknown picture file extension \"%2\" (known are .bmp, .ico, "
                                  ".wmf and .emf).")
                       .arg(Quoted(path), info.suffix().isEmpty() ? QString() : u'.' + info.suffix()));
  }

  QFile file(path);
  if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
    const QString reason = info.isDir() ? QStringLiteral("it is a folder") : file.errorString();
    return Failure(QStringLiteral("Cannot open %1: %2.").arg(Quoted(path), reason));
  }

  if (bitmap) {
    if (file.size() == 0) return Loaded(PictureKind::Bitmap, QImage());
    file.close();
    return LoadWithLibrary(path, kwelo::PictureFormat::Bmp, PictureKind::Bitmap);
  }
  if (icon) {
    file.close();
    return LoadWithLibrary(path, kwelo::PictureFormat::Ico, PictureKind::Icon);
  }
  const std::optional<MetafileHeader> header = ReadMetafileHeader(file.read(kMetafileHeadBytes));
  if (!header) return Failure(QStringLiteral("Cannot load %1: not a valid metafile.").arg(Quoted(path)));
  return Loaded(PictureKind::Metafile, MetafilePlaceholder(*header));
}

}  // namespace vuvi::window
